# SPDX-License-Identifier: MIT
# gdb pretty-printers for the trelm lists.
#
# Installed as share/gdb/auto-load/<libdir>/libtrelmdll.so.<version>-gdb.py,
# which gdb loads by itself when libtrelmdll is loaded (see `info
# auto-load`), and as share/trelm/gdb/trelm.py. For a static libtrelmdll, or
# an install outside gdb's auto-load directories, load it by hand at any
# time: `source <prefix>/share/trelm/gdb/trelm.py`.
#
# `print` then shows a list's sizes and count, then its elements:
#   objlist       each element's bytes
#   reflist       each pointer value
#   namedobjlist  name = the object's bytes
#   namedreflist  name = the pointer value
#   values<T>     each element as T
#   pointers<T>   each pointer as T*
#   named<T>      name = the object as T
#   directory<T>  name = the pointer as T*
# `set print elements N` limits how many are shown, as for any container.
# A read view (values_view<T> and the others: each an alias of the one
# template detail::view<Slots>, whose slot policy names the list) shows under its
# alias its own count and the elements below it, as its list's printer
# shows them. An iterator (the iterator and const_iterator of each typed
# list and view) shows its position and the list's count, then the element
# there, or that it is at or past the end (or before the first element); it
# reads the element from the slot it holds or, where it holds none, from
# the list by its position.
#
# The printers read the fields and the blocks the way the library lays
# them out: a block is `blocksize` slots of the element width back to back,
# then the link to the next block at byte elemsize * blocksize (not always
# aligned); element i sits in block i / blocksize at slot i % blocksize. A
# namedobjlist slot is the name field (namesize bytes) then the object. A
# typed list holds its untyped list (objlist, reflist, namedobjlist or
# namedreflist) as a base class or as a member: the printers find it by its
# type, wherever it sits, and read the fields and the chain from it alone.
# Views and iterators point at a typed list (their member `list_`): the
# printers find the untyped list in it the same way and walk the links, so
# that nothing else the typed list holds (its table of blocks, a name
# index) matters to them.

import re

import gdb
import gdb.printing


def _field(val, name):
    """Field `name` of `val`, of one of its base classes, or of the untyped
    list a typed list holds (its member `list_`)."""
    try:
        return val[name]
    except gdb.error:
        pass
    for f in val.type.strip_typedefs().fields():
        try:
            if f.is_base_class:
                return _field(val.cast(f.type), name)
            if f.name == "list_":
                return _field(val[f], name)
        except (gdb.error, KeyError):
            continue
    raise KeyError(name)


# How deep the search for the untyped list inside a typed one goes.
_SEARCH_DEPTH = 4


def _untyped(val, wanted):
    """The trelm::<wanted> that `val` is or holds, as a base class or a
    member (breadth first, base classes before members), or None."""
    level = [val]
    for _ in range(_SEARCH_DEPTH + 1):
        deeper = []
        for v in level:
            t = v.type.strip_typedefs()
            if t.unqualified().tag == "trelm::" + wanted:
                return v
            if t.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
                continue
            for f in t.fields():
                if f.is_base_class:
                    deeper.append(v.cast(f.type))
                elif hasattr(f, "bitpos"):  # not a static member
                    deeper.append(v[f])
        level = deeper
    return None


def _void_p():
    return gdb.lookup_type("void").pointer()


def _pointer_width():
    return _void_p().sizeof


def _bytes(addr, n):
    """An untyped element's bytes in hex, as gdb shows a byte array with /x,
    cut at `set print elements`."""
    limit = gdb.parameter("print elements")
    shown = n if not limit or limit >= n else limit
    raw = bytes(gdb.selected_inferior().read_memory(addr, shown))
    return "{" + ", ".join("0x%02x" % b for b in raw) + ("..." if shown < n else "") + "}"


def _name(addr, namesize):
    """The zero-terminated name in a field of `namesize` bytes."""
    raw = bytes(gdb.selected_inferior().read_memory(addr, namesize))
    return raw.split(b"\0", 1)[0].decode("utf-8", "backslashreplace")


class _Chain:
    """The fields every list shares, and the walk over its slots; `val` is
    the untyped list, or None when there is none."""

    def __init__(self, val, width):
        self.val = val
        self.count = self.blocksize = self.head = 0
        self.width = width
        if val is not None:
            self.count = int(_field(val, "elemcount"))
            self.blocksize = int(_field(val, "blocksize"))
            self.head = int(_field(val, "head").cast(_void_p()))

    def sound(self):
        return self.val is not None and self.width > 0 and self.blocksize > 0 and self.count >= 0

    def link(self, block):
        """The block after `block`: the pointer at its end, at any address."""
        link_type = _void_p().pointer()
        return int(gdb.Value(block + self.width * self.blocksize).cast(link_type).dereference())

    def slots(self):
        """(index, address) of each element's slot, in order."""
        if not self.sound():
            return
        block = self.head
        for i in range(self.count):
            slot = i % self.blocksize
            if i > 0 and slot == 0:
                block = self.link(block)
            if block == 0:
                return  # a broken chain: show what there is
            yield i, block + slot * self.width

    def slot(self, i):
        """The address of element i's slot (which must exist), found by
        following the links from the first block; None past a broken link."""
        if not self.sound() or not 0 <= i < self.count:
            return None
        block = self.head
        for _ in range(i // self.blocksize):
            if block == 0:
                return None
            block = self.link(block)
        return block + (i % self.blocksize) * self.width if block != 0 else None


class _ListPrinter:
    kind = None  # what to_string calls the elements
    untyped = None  # the untyped list's class, without the namespace

    def __init__(self, val, typename, element_type=None):
        self.val = val
        self.typename = typename
        self.element_type = element_type  # T, where val's first template argument is not
        self.find(val)
        self.chain = self.make_chain(self.list)

    def find(self, holder):
        """Sets self.list to the untyped list in `holder`, or to None and
        self.why to the reason."""
        self.list = _untyped(holder, self.untyped)
        self.why = "no trelm::%s inside" % self.untyped
        if self.list is not None and not self.list.type.strip_typedefs().fields():
            # Named, never defined: a clang host describes a class only by
            # name where its constructors are compiled elsewhere.
            self.list = None
            self.why = ("no definition of trelm::%s in the debug information: "
                        "a clang host needs -fstandalone-debug" % self.untyped)

    def argument(self):
        """T, the element type of a typed list."""
        return self.element_type if self.element_type is not None else _argument(self.val)

    def entries_sound(self):
        """Whether entry() can read an element: what the slots hold fits."""
        return True

    def noun(self, n):
        return self.kind if n != 1 else self.kind[:-1]

    def to_string(self):
        if self.list is None:
            return "%s (%s)" % (self.typename, self.why)
        c = self.chain
        if not c.sound():
            return "%s (not a valid list: %s)" % (self.typename, self.sizes())
        return "%s with %d %s, %s" % (self.typename, c.count, self.noun(c.count), self.sizes())

    def children(self):
        for i, addr in self.chain.slots():
            for child in self.entry(i, addr):
                yield child

    def entry(self, i, addr):
        """The children that show element i, whose slot is at `addr`."""
        yield "[%d]" % i, self.element(addr)


class _NamedPrinter(_ListPrinter):
    """Named lists show name = value pairs, as gdb shows a map."""

    def __init__(self, val, typename, element_type=None):
        _ListPrinter.__init__(self, val, typename, element_type)
        self.namesize = int(_field(self.list, "namesize")) if self.list is not None else 0

    def make_chain(self, val):
        return _Chain(val, int(_field(val, "elemsize")) if val is not None else 0)

    def display_hint(self):
        return "map"

    def entries_sound(self):
        return 0 < self.namesize <= self.chain.width

    def children(self):
        if not self.entries_sound():
            return
        for child in _ListPrinter.children(self):
            yield child

    def entry(self, i, addr):
        yield "[%d].name" % i, gdb.Value(_name(addr, self.namesize))
        yield "[%d].value" % i, self.element(addr + self.namesize)


class ObjlistPrinter(_ListPrinter):
    kind = "elements"
    untyped = "objlist"

    def make_chain(self, val):
        return _Chain(val, int(_field(val, "elemsize")) if val is not None else 0)

    def sizes(self):
        return "%d bytes each, %d per block" % (self.chain.width, self.chain.blocksize)

    def display_hint(self):
        return "array"

    def element(self, addr):
        return _bytes(addr, self.chain.width)


class ReflistPrinter(_ListPrinter):
    kind = "pointers"
    untyped = "reflist"

    def make_chain(self, val):
        return _Chain(val, _pointer_width())

    def sizes(self):
        return "%d per block" % self.chain.blocksize

    def display_hint(self):
        return "array"

    def element(self, addr):
        return gdb.Value(addr).cast(self.target().pointer()).dereference()

    def target(self):
        return _void_p()


class NamedobjlistPrinter(_NamedPrinter):
    kind = "elements"
    untyped = "namedobjlist"

    def sizes(self):
        return "objects of %d bytes under %d-byte names, %d per block" % (
            self.chain.width - self.namesize, self.namesize, self.chain.blocksize)

    def element(self, addr):
        return _bytes(addr, self.chain.width - self.namesize)


class NamedreflistPrinter(_NamedPrinter):
    kind = "pointers"
    untyped = "namedreflist"

    def sizes(self):
        return "names of %d bytes, %d per block" % (self.namesize, self.chain.blocksize)

    def element(self, addr):
        return gdb.Value(addr).cast(self.target().pointer()).dereference()

    def target(self):
        return _void_p()


def _argument(val):
    return val.type.strip_typedefs().template_argument(0)


class ValuesPrinter(ObjlistPrinter):
    def sizes(self):
        return "%d per block" % self.chain.blocksize

    def element(self, addr):
        return gdb.Value(addr).cast(self.argument().pointer()).dereference()


class PointersPrinter(ReflistPrinter):
    def target(self):
        return self.argument().pointer()


class NamedPrinter(NamedobjlistPrinter):
    def sizes(self):
        return "names of %d bytes, %d per block" % (self.namesize, self.chain.blocksize)

    def element(self, addr):
        return gdb.Value(addr).cast(self.argument().pointer()).dereference()


class DirectoryPrinter(NamedreflistPrinter):
    def target(self):
        return self.argument().pointer()


class _ViewPrinter:
    """A read view: the first `count_` elements of the typed list that its
    `list_` points at (null for a view of no list), shown as that list's
    printer shows them. Mixed in before the list's printer."""

    def find(self, view):
        self.count = int(view["count_"])
        pointer = view["list_"]
        if int(pointer) == 0:
            self.list = None
            self.why = "of no list"
        else:
            _ListPrinter.find(self, pointer.dereference())

    def make_chain(self, val):
        chain = super().make_chain(val)
        if val is not None:
            chain.count = self.count
        return chain

    def to_string(self):
        if self.list is None:
            return "%s with %d %s, %s" % (self.typename, self.count, self.noun(self.count), self.why)
        return super().to_string()


class ValuesViewPrinter(_ViewPrinter, ValuesPrinter):
    pass


class PointersViewPrinter(_ViewPrinter, PointersPrinter):
    pass


class NamedViewPrinter(_ViewPrinter, NamedPrinter):
    pass


class DirectoryViewPrinter(_ViewPrinter, DirectoryPrinter):
    pass


_PRINTERS = {
    "objlist": ObjlistPrinter,
    "reflist": ReflistPrinter,
    "namedobjlist": NamedobjlistPrinter,
    "namedreflist": NamedreflistPrinter,
    "values": ValuesPrinter,
    "pointers": PointersPrinter,
    "named": NamedPrinter,
    "directory": DirectoryPrinter,
    "values_view": ValuesViewPrinter,
    "pointers_view": PointersViewPrinter,
    "named_view": NamedViewPrinter,
    "directory_view": DirectoryViewPrinter,
}

# The typed list whose slots an untyped list holds.
_TYPED = {"objlist": "values", "reflist": "pointers", "namedobjlist": "named", "namedreflist": "directory"}

_UNDESCRIBED = "its kind is not described in the debug information"


def _kind(t):
    """The typed list and its element type T that the kind of `t` (a view
    or an iterator, whose first template argument is the kind) stands for:
    the kind's template arguments are how a slot holds an element
    (by_value<T> or by_pointer<T>) and the untyped list. (None, None) where
    the debug information does not describe them."""
    try:
        kind = t.template_argument(0)
        element_type = kind.template_argument(0).template_argument(0)
        return _TYPED[kind.template_argument(1).strip_typedefs().tag[len("trelm::"):]], element_type
    except (gdb.error, RuntimeError, KeyError, TypeError, AttributeError):
        return None, None


class _UndescribedPrinter:
    """A view whose kind cannot be read: its type and why."""

    def __init__(self, typename):
        self.typename = typename

    def to_string(self):
        return "%s (%s)" % (self.typename, _UNDESCRIBED)


def _view_printer(val, tag):
    """The printer of a read view, detail::view<Slots>: named for the alias
    that the host writes (values_view<T> and the others), which the slot
    policy says."""
    typed, element_type = _kind(val.type.strip_typedefs())
    if typed is None:
        return _UndescribedPrinter(tag)
    return _PRINTERS[typed + "_view"](val, "trelm::%s_view<%s>" % (typed, element_type), element_type)


class IteratorPrinter:
    """chain_iterator<Slots, Const>: the iterator (Const false) or
    const_iterator of a typed list and its views. Slots names the typed
    list (see _kind); its list's printer, made for the typed list that
    `list_` points at, reads the element."""

    def __init__(self, val, typename):
        self.typename = typename
        self.list = None
        self.unknown = None  # why the iterator's kind cannot be known
        t = val.type.strip_typedefs()
        typed, element_type = _kind(t)
        if typed is None:
            self.unknown = _UNDESCRIBED
            return
        self.typename = "trelm::%s<%s>::%s" % (typed, element_type,
                                                "const_iterator" if t.template_argument(1) else "iterator")
        self.index = int(val["index_"])
        self.slot = int(val["slot_"].cast(_void_p()))
        # The slot is the element's only while the iterator is placed on it
        # (index_ below limit_); at a block's end it is where the link is.
        try:
            if not self.index < int(val["limit_"]):
                self.slot = 0
        except gdb.error:
            pass  # an iterator without the field holds only element slots
        pointer = val["list_"]
        if int(pointer) != 0:
            self.list = _PRINTERS[typed](pointer.dereference(), self.typename, element_type)

    def display_hint(self):
        return self.list.display_hint() if self.list is not None else None

    def to_string(self):
        if self.unknown is not None:
            return "%s (%s)" % (self.typename, self.unknown)
        where = "%s at %d" % (self.typename, self.index)
        if self.list is None:
            return where + ", of no list"
        if self.list.list is None:
            return "%s (%s)" % (where, self.list.why)
        c = self.list.chain
        if not c.sound():
            return "%s (not a valid list: %s)" % (where, self.list.sizes())
        where = "%s of %d %s" % (where, c.count, self.list.noun(c.count))
        if self.index < 0:
            return where + ": before the first element"
        if self.index == c.count:
            return where + ": the end"
        if self.index > c.count:
            return where + ": past the end"
        return where

    def children(self):
        if self.list is None or self.list.list is None or not self.list.entries_sound():
            return
        if not self.list.chain.sound() or not 0 <= self.index < self.list.chain.count:
            return
        addr = self.slot if self.slot != 0 else self.list.chain.slot(self.index)
        if addr is not None:
            for child in self.list.entry(self.index, addr):
                yield child


_TAG = re.compile(r"^trelm::(objlist|reflist|namedobjlist|namedreflist|"
                  r"(values|pointers|named|directory)<.*>)$")
_VIEW = re.compile(r"^trelm::detail::view<.*>$")
_ITERATOR = re.compile(r"^trelm::detail::chain_iterator<.*>$")


class TrelmPrinters:
    """Looks up the printer for a trelm list, view or iterator, by the
    type's name."""

    name = "trelm"
    enabled = True
    subprinters = []

    def __call__(self, val):
        tag = val.type.strip_typedefs().unqualified().tag
        if tag is None:
            return None
        if _ITERATOR.match(tag):
            return IteratorPrinter(val, tag)
        if _VIEW.match(tag):
            return _view_printer(val, tag)
        m = _TAG.match(tag)
        if m is None:
            return None
        return _PRINTERS[m.group(2) or m.group(1)](val, tag)


def register(objfile=None):
    gdb.printing.register_pretty_printer(objfile, TrelmPrinters(), replace=True)


# Auto-loaded: gdb.current_objfile() is libtrelmdll; sourced: None (global).
register(gdb.current_objfile())
