# gdb pretty-printers for the trelm lists.
#
# Installed as share/gdb/auto-load/<libdir>/libtrelmdll.so.<version>-gdb.py,
# which gdb loads by itself when libtrelmdll is loaded (see `info
# auto-load`). For a static libtrelmdll, or an install outside gdb's
# auto-load directories, load it by hand: `source .../trelm.py`.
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
#
# The printers read the fields and the blocks the way the library lays
# them out: a block is `blocksize` slots of the element width back to back,
# then the link to the next block at byte elemsize * blocksize (not always
# aligned); element i sits in block i / blocksize at slot i % blocksize. A
# namedobjlist slot is the name field (namesize bytes) then the object. A
# typed list holds its untyped list (objlist, reflist, namedobjlist or
# namedreflist) as a base class or as a member: the printers find it by its
# type, wherever it sits, and read the fields and the chain from it alone.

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

    def slots(self):
        """(index, address) of each element's slot, in order."""
        if not self.sound():
            return
        link_at = self.width * self.blocksize
        link_type = _void_p().pointer()
        block = self.head
        for i in range(self.count):
            slot = i % self.blocksize
            if i > 0 and slot == 0:
                block = int(gdb.Value(block + link_at).cast(link_type).dereference())
            if block == 0:
                return  # a broken chain: show what there is
            yield i, block + slot * self.width


class _ListPrinter:
    kind = None  # what to_string calls the elements
    untyped = None  # the untyped list's class, without the namespace

    def __init__(self, val, typename):
        self.val = val
        self.typename = typename
        self.list = _untyped(val, self.untyped)
        self.why = "no trelm::%s inside" % self.untyped
        if self.list is not None and not self.list.type.strip_typedefs().fields():
            # Named, never defined: a clang host describes a class only by
            # name where its constructors are compiled elsewhere.
            self.list = None
            self.why = ("no definition of trelm::%s in the debug information: "
                        "a clang host needs -fstandalone-debug" % self.untyped)
        self.chain = self.make_chain(self.list)

    def to_string(self):
        if self.list is None:
            return "%s (%s)" % (self.typename, self.why)
        c = self.chain
        if not c.sound():
            return "%s (not a valid list: %s)" % (self.typename, self.sizes())
        return "%s with %d %s, %s" % (self.typename, c.count,
                                      self.kind if c.count != 1 else self.kind[:-1], self.sizes())

    def children(self):
        for i, addr in self.chain.slots():
            yield "[%d]" % i, self.element(addr)


class _NamedPrinter(_ListPrinter):
    """Named lists show name = value pairs, as gdb shows a map."""

    def __init__(self, val, typename):
        _ListPrinter.__init__(self, val, typename)
        self.namesize = int(_field(self.list, "namesize")) if self.list is not None else 0

    def make_chain(self, val):
        return _Chain(val, int(_field(val, "elemsize")) if val is not None else 0)

    def display_hint(self):
        return "map"

    def children(self):
        if self.namesize < 1 or self.chain.width < self.namesize:
            return
        for i, addr in self.chain.slots():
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
        return gdb.Value(addr).cast(_argument(self.val).pointer()).dereference()


class PointersPrinter(ReflistPrinter):
    def target(self):
        return _argument(self.val).pointer()


class NamedPrinter(NamedobjlistPrinter):
    def sizes(self):
        return "names of %d bytes, %d per block" % (self.namesize, self.chain.blocksize)

    def element(self, addr):
        return gdb.Value(addr).cast(_argument(self.val).pointer()).dereference()


class DirectoryPrinter(NamedreflistPrinter):
    def target(self):
        return _argument(self.val).pointer()


_PRINTERS = {
    "objlist": ObjlistPrinter,
    "reflist": ReflistPrinter,
    "namedobjlist": NamedobjlistPrinter,
    "namedreflist": NamedreflistPrinter,
    "values": ValuesPrinter,
    "pointers": PointersPrinter,
    "named": NamedPrinter,
    "directory": DirectoryPrinter,
}
_TAG = re.compile(r"^trelm::(objlist|reflist|namedobjlist|namedreflist|(values|pointers|named|directory)<.*>)$")


class TrelmPrinters:
    """Looks up the printer for a trelm list, by the type's name."""

    name = "trelm"
    enabled = True
    subprinters = []

    def __call__(self, val):
        tag = val.type.strip_typedefs().unqualified().tag
        if tag is None:
            return None
        m = _TAG.match(tag)
        if m is None:
            return None
        kind = m.group(2) or m.group(1)
        return _PRINTERS[kind](val, tag)


def register(objfile=None):
    gdb.printing.register_pretty_printer(objfile, TrelmPrinters(), replace=True)


# Auto-loaded: gdb.current_objfile() is libtrelmdll; sourced: None (global).
register(gdb.current_objfile())
