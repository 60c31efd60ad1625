# SPDX-License-Identifier: MIT
# LLDB data formatters for the trelm lists.
#
# Load them in a session, or for every session from ~/.lldbinit:
#   command script import <prefix>/share/trelm/lldb/trelm.py
# (from a source tree: command script import lldb/trelm.py). They are the
# type category "trelm": `type category disable trelm` shows the raw fields
# again.
#
# `frame variable`, `target variable` and `print` then show a list's count
# and sizes, then its elements, as the gdb printers (gdb/trelm.py) do:
#   objlist       each element's bytes
#   reflist       each pointer value
#   namedobjlist  ["name"] = the object's bytes
#   namedreflist  ["name"] = the pointer value
#   values<T>     each element as T
#   pointers<T>   each pointer as T*
#   named<T>      ["name"] = the object as T
#   directory<T>  ["name"] = the pointer as T*
# An element of a typed list is a value of type T at its slot, which lldb
# shows with what it has for T (a std::string in quotes, as gdb shows it).
# `settings set target.max-children-count N` limits how many are shown.
# A read view (values_view<T> and the others: each an alias of the one
# template detail::view<Slots>, whose slot policy names the list) shows under its
# alias its own count and the elements below it, as its list is shown. An
# iterator (the iterator and const_iterator of each typed list and view)
# shows its position and the list's count, then the element there, or that
# it is at or past the end (or before the first element); it reads the
# element from the slot it holds or, where it holds none, from the list by
# its position.
#
# The formatters read memory and nothing else: the list's fields, its blocks
# and their links. They evaluate no expression and call no function in the
# program, so they work on a core file as on a live process.
#
# Block layout: a block is `blocksize` slots of the element width back to
# back, then the link to the next block at byte elemsize * blocksize (not
# always aligned); element i sits in block i / blocksize at slot
# i % blocksize. A namedobjlist slot is the name field (namesize bytes) then
# the object. A typed list holds its untyped list (objlist, reflist,
# namedobjlist or namedreflist) as a base class or as a member: it is found
# by its type, wherever it sits, and the walk uses its fields alone. Views
# and iterators point at a typed list (their member `list_`), in which the
# untyped list is found the same way: nothing else the typed list holds
# (its table of blocks, a name index) matters to them.

import re

import lldb

# Each kind: the untyped class it holds, what its elements are called, and
# whether a slot holds a pointer (rather than an object) and starts with a
# name.
_KINDS = {
    "objlist": ("objlist", "elements", False, False),
    "reflist": ("reflist", "pointers", True, False),
    "namedobjlist": ("namedobjlist", "elements", False, True),
    "namedreflist": ("namedreflist", "pointers", True, True),
    "values": ("objlist", "elements", False, False),
    "pointers": ("reflist", "pointers", True, False),
    "named": ("namedobjlist", "elements", False, True),
    "directory": ("namedreflist", "pointers", True, True),
}
_UNTYPED_RE = r"^trelm::(objlist|reflist|namedobjlist|namedreflist)$"
_TYPED_RE = r"^trelm::(values|pointers|named|directory)<.+>$"
_VIEW_RE = r"^trelm::detail::view<.+>$"
_ITERATOR_RE = r"^trelm::detail::chain_iterator<.+>$"
_NAME = re.compile(r"^trelm::(objlist|reflist|namedobjlist|namedreflist|values|pointers|named|directory)(<.*>)?$")
# The typed list whose slots an untyped list holds.
_TYPED = {"objlist": "values", "reflist": "pointers", "namedobjlist": "named", "namedreflist": "directory"}
_UNDESCRIBED = "its kind is not described in the debug information"

_RECORD = lldb.eTypeClassClass | lldb.eTypeClassStruct | lldb.eTypeClassUnion

# How deep the search for the untyped list inside a typed one goes.
_SEARCH_DEPTH = 4


def _type_name(val):
    return val.GetType().GetCanonicalType().GetUnqualifiedType().GetName() or ""


class _Undefined(Exception):
    """The untyped class is named in the debug information, never defined."""


def _complete(target, t):
    """A definition of class type `t` with its fields: `t` itself, or the
    same class from another module. A host built by clang may describe a
    class only by name where its constructors live elsewhere (the library),
    so that the host's own description has no fields."""
    if _defined(t):
        return t
    for other in target.FindTypes(t.GetName()):
        if _defined(other):
            return other
    return t


def _defined(t):
    return t.GetNumberOfFields() > 0 or t.GetNumberOfDirectBaseClasses() > 0


def _find_untyped(val, wanted):
    """The value of class trelm::<wanted> that `val` is or holds, as a base
    class or a member (breadth first, base classes before members), or None.
    The search goes by the types the debug information describes, with the
    offsets it gives, so that it works where a class is described only by
    name."""
    target = val.GetTarget()
    level = [(0, val.GetType())]
    for _ in range(_SEARCH_DEPTH + 1):
        deeper = []
        for offset, t in level:
            t = t.GetCanonicalType().GetUnqualifiedType()
            if not t.GetTypeClass() & _RECORD:
                continue
            t = _complete(target, t)
            if t.GetName() == "trelm::" + wanted:
                if not _defined(t):
                    raise _Undefined(wanted)
                address = val.GetLoadAddress()
                if address != lldb.LLDB_INVALID_ADDRESS:
                    found = val.CreateValueFromAddress(wanted, address + offset, t)
                else:
                    found = val.CreateChildAtOffset(wanted, offset, t)
                # Its fields, not what this module's own formatter makes of it.
                return found.GetNonSyntheticValue()
            for i in range(t.GetNumberOfDirectBaseClasses()):
                base = t.GetDirectBaseClassAtIndex(i)
                deeper.append((offset + base.GetOffsetInBytes(), base.GetType()))
            for i in range(t.GetNumberOfFields()):
                field = t.GetFieldAtIndex(i)
                if not field.IsBitfield():
                    deeper.append((offset + field.GetOffsetInBytes(), field.GetType()))
        level = deeper
    return None


def _member(val, name):
    """Field `name` of `val` or of one of its base classes, or None."""
    child = val.GetChildMemberWithName(name)
    if child.IsValid():
        return child
    t = val.GetType().GetCanonicalType()
    for i in range(t.GetNumberOfDirectBaseClasses()):
        base = val.GetChildAtIndex(i).GetNonSyntheticValue()
        found = _member(base, name)
        if found is not None:
            return found
    return None


def _integer(val):
    """A field's value as a number, read from its bytes (an int, a pointer,
    or a one-word wrapper around either)."""
    if val is None:
        return None
    data = val.GetData()
    err = lldb.SBError()
    size = data.GetByteSize()
    if size == 8:
        n = data.GetSignedInt64(err, 0)
    elif size == 4:
        n = data.GetSignedInt32(err, 0)
    else:
        return None
    return n if err.Success() else None


def _arguments(name):
    """The template arguments that a class's name spells, split at the
    commas outside angle brackets and parentheses."""
    if "<" not in name or not name.endswith(">"):
        return []
    inner = name[name.index("<") + 1:name.rindex(">")]
    args, depth, start = [], 0, 0
    for i, c in enumerate(inner):
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(inner[start:i].strip())
            start = i + 1
    args.append(inner[start:].strip())
    return args


def _template_argument(target, t, i=0):
    """Template argument i of class type `t`, a type, or None."""
    t = t.GetCanonicalType()
    arg = t.GetTemplateArgumentType(i)
    if arg.IsValid():
        return arg
    # Debug information without template parameters: the name says it.
    args = _arguments(t.GetName())
    if i >= len(args):
        return None
    found = target.FindFirstType(args[i])
    return found if found.IsValid() else None


def _kind(target, t):
    """The typed list and its element type T that the kind of class type
    `t` (a view or an iterator, whose first template argument is the kind)
    stands for: the kind's template arguments are how a slot holds an
    element (by_value<T> or by_pointer<T>) and the untyped list. (None,
    None) where the debug information does not say."""
    kind = _template_argument(target, t, 0)
    held = _template_argument(target, kind, 0) if kind is not None else None
    untyped = _template_argument(target, kind, 1) if kind is not None else None
    element_type = _template_argument(target, held, 0) if held is not None else None
    untyped = untyped.GetCanonicalType().GetName() if untyped is not None else ""
    typed = _TYPED.get(untyped[len("trelm::"):]) if untyped.startswith("trelm::") else None
    if element_type is None or typed is None:
        return None, None
    return typed, element_type


# Names that lldb's own formatters for the standard library are registered
# under, where the class they name has a canonical name no formatter
# matches: lldb builds a template argument's name from the debug
# information (std::basic_string<char, std::char_traits<char>,
# std::allocator<> >), which its exact-name summaries of std::string do not
# match, while its regular expressions (std::vector<.+>, ...) match either.
_ALIASES = ("std::string", "std::wstring", "std::u16string", "std::u32string",
            "std::__cxx11::string", "std::__cxx11::wstring")


def _as_formatted(target, t):
    """The type to show an element of type `t` as, so that lldb formats it
    with the formatters it has for that type: `t` itself, or the alias among
    _ALIASES that names the same class in this target."""
    canonical = t.GetCanonicalType()
    if not canonical.GetTypeClass() & _RECORD:
        return t
    for name in _ALIASES:
        alias = target.FindFirstType(name)
        if alias.IsValid() and alias.GetCanonicalType() == canonical:
            return alias
    return t


def _pointee(val, pointer):
    """What the pointer field `pointer` of `val` points at, as a value at
    that address, or None for a null pointer."""
    address = _integer(pointer)
    if address is None or address == 0:
        return None
    address &= (1 << (8 * val.GetTarget().GetAddressByteSize())) - 1
    return val.CreateValueFromAddress("list", address, pointer.GetType().GetPointeeType())


class _List:
    """A list's fields as the untyped list inside holds them, and the walk
    over its slots. `val` is what the children are made from; `kind` one of
    _KINDS (from val's type name when None); `holder` the value that is or
    holds the untyped list (val itself, or the typed list that a view or an
    iterator points at); `element_type` T, for a typed kind (val's first
    template argument when None)."""

    def __init__(self, val, kind=None, holder=None, element_type=None):
        val = val.GetNonSyntheticValue()
        if kind is None:
            m = _NAME.match(_type_name(val))
            kind = m.group(1) if m else None
        self.kind = kind
        self.valid = False
        self.width = self.blocksize = self.namesize = None
        self.why = "not a trelm list"
        if self.kind is None:
            return
        self.untyped_kind, self.noun, self.pointers, self.named = _KINDS[self.kind]
        self.typed = self.kind not in ("objlist", "reflist", "namedobjlist", "namedreflist")
        self.val = val
        self.target = val.GetTarget()
        self.process = val.GetProcess()
        self.ptr_size = self.target.GetAddressByteSize()
        self.why = "no trelm::%s inside" % self.untyped_kind
        try:
            untyped = _find_untyped(holder if holder is not None else val, self.untyped_kind)
        except _Undefined:
            self.why = ("no definition of trelm::%s in the debug information: "
                        "a clang host needs -fstandalone-debug" % self.untyped_kind)
            return
        if untyped is None:
            return
        self.count = _integer(_member(untyped, "elemcount"))
        self.blocksize = _integer(_member(untyped, "blocksize"))
        head = _integer(_member(untyped, "head"))
        self.namesize = _integer(_member(untyped, "namesize")) if self.named else 0
        if self.pointers and not self.named:
            self.width = self.ptr_size
        else:
            self.width = _integer(_member(untyped, "elemsize"))
        if None in (self.count, self.blocksize, head, self.namesize, self.width):
            return
        self.blocks = [head & ((1 << (8 * self.ptr_size)) - 1)]
        self.valid = (self.width > 0 and self.blocksize > 0 and self.count >= 0 and
                      (not self.named or 0 < self.namesize <= self.width))
        if self.valid and self.typed:
            self.element_type = element_type if element_type is not None else _template_argument(self.target,
                                                                                                val.GetType())
            if self.element_type is None:
                self.valid = False
            elif self.pointers:
                self.element_type = self.element_type.GetPointerType()
            else:
                self.element_type = _as_formatted(self.target, self.element_type)

    def sizes(self):
        if self.kind is None or None in (self.width, self.blocksize, self.namesize):
            return self.why
        if self.kind == "objlist":
            return "%s bytes each, %s per block" % (self.width, self.blocksize)
        if self.kind == "namedobjlist":
            return "objects of %s bytes under %s-byte names, %s per block" % (
                self.width - self.namesize, self.namesize, self.blocksize)
        if self.named:
            return "names of %s bytes, %s per block" % (self.namesize, self.blocksize)
        return "%s per block" % self.blocksize

    def noun_for(self, n):
        return self.noun if n != 1 else self.noun[:-1]

    def summary(self):
        if not self.valid:
            return "not a valid list: %s" % self.sizes()
        return "%d %s, %s" % (self.count, self.noun_for(self.count), self.sizes())

    def slot(self, i):
        """The address of element i's slot, or None past a broken link."""
        b = i // self.blocksize
        link_at = self.width * self.blocksize
        while len(self.blocks) <= b:
            last = self.blocks[-1]
            if last == 0:
                return None
            err = lldb.SBError()
            link = self.process.ReadPointerFromMemory(last + link_at, err)
            if not err.Success():
                return None
            self.blocks.append(link)
        block = self.blocks[b]
        if block == 0:
            return None
        return block + (i % self.blocksize) * self.width

    def name(self, addr):
        err = lldb.SBError()
        raw = self.process.ReadMemory(addr, self.namesize, err)
        if not err.Success():
            return "<unreadable>"
        return raw.split(b"\0", 1)[0].decode("utf-8", "backslashreplace")

    def element(self, i, addr=None):
        """Element i as a child value, read from its slot: at `addr`, or
        found from its position when None."""
        if addr is None:
            addr = self.slot(i)
        if addr is None:
            return None
        label = "[%d]" % i
        if self.named:
            label = '["%s"]' % self.name(addr)
            addr += self.namesize
        if self.typed:
            return self.val.CreateValueFromAddress(label, addr, self.element_type)
        if self.pointers:
            void_p = self.target.GetBasicType(lldb.eBasicTypeVoid).GetPointerType()
            return self.val.CreateValueFromAddress(label, addr, void_p)
        # An untyped object: its bytes, each in hex. lldb shows an array of
        # any char type as a string, whatever format the value is given; an
        # array of bool, one byte each, takes the hex format byte by byte.
        # Hence the type of these children, bool[n]: n bytes of memory.
        size = self.width - self.namesize
        byte = self.target.GetBasicType(lldb.eBasicTypeBool)
        value = self.val.CreateValueFromAddress(label, addr, byte.GetArrayType(size))
        value.SetFormat(lldb.eFormatHex)
        return value


class ListProvider:
    """Synthetic children: the elements of a trelm list, in order."""

    def __init__(self, valobj, internal_dict):
        self.valobj = valobj
        self.list = None

    def update(self):
        self.list = _List(self.valobj)
        return False

    def num_children(self, max_count=None):
        if self.list is None:
            self.update()
        if not self.list.valid:
            return 0
        return self.list.count if max_count is None else min(self.list.count, max_count)

    def get_child_index(self, name):
        m = re.match(r"^\[(\d+)\]$", name)
        return int(m.group(1)) if m else -1

    def get_child_at_index(self, index):
        if self.list is None:
            self.update()
        if not self.list.valid or index < 0 or index >= self.list.count:
            return None
        return self.list.element(index)

    def has_children(self):
        return True


def summary(valobj, internal_dict):
    """The count and sizes of a trelm list."""
    return _List(valobj).summary()


class _Nothing:
    """No list: nothing to show."""
    valid = False


def _view(val):
    """A read view, detail::view<Slots>: (a _List of the elements it shows,
    or None where it has no list, its count, its kind, its element type).
    The elements are the first `count_` of the typed list that its `list_`
    points at (null for a view of no list); the count is None where the
    view's fields cannot be read, the kind None where its template
    arguments cannot."""
    val = val.GetNonSyntheticValue()
    kind, element_type = _kind(val.GetTarget(), val.GetType())
    if kind is None:
        return None, None, None, None
    count = _integer(_member(val, "count_"))
    pointer = _member(val, "list_")
    if pointer is None:
        return None, None, kind, element_type
    holder = _pointee(val, pointer)
    if holder is None:
        return None, count, kind, element_type
    found = _List(val, kind, holder, element_type)
    if count is None:
        found.valid = False
    elif found.valid:
        found.count = count
    return found, count, kind, element_type


class ViewProvider(ListProvider):
    """Synthetic children: the elements of a read view, in order. The view
    is named for the alias that hosts write, values_view<T> and the others,
    rather than for the template they all are."""

    def update(self):
        self.list = _view(self.valobj)[0] or _Nothing()
        return False

    def get_type_name(self):
        kind, element_type = _view(self.valobj)[2:]
        if kind is None:
            return None
        return "trelm::%s_view<%s>" % (kind, element_type.GetName())


def view_summary(valobj, internal_dict):
    """A read view's count, and its list's sizes."""
    found, count, kind = _view(valobj)[:3]
    if found is not None:
        return found.summary()
    if kind is None:
        return _UNDESCRIBED
    if count is None:
        return "not a valid view"
    noun = _KINDS[kind][1]
    return "%d %s, of no list" % (count, noun if count != 1 else noun[:-1])


class _Iterator:
    """chain_iterator<Slots, Const>: the iterator (Const false) or
    const_iterator of a typed list and its views, at `index_` in the typed
    list that `list_` points at. Slots says what the typed list is (see
    _kind)."""

    def __init__(self, val):
        val = val.GetNonSyntheticValue()
        self.list = None
        self.why = _UNDESCRIBED
        target = val.GetTarget()
        typed, element_type = _kind(target, val.GetType())
        if typed is None:
            return
        self.why = "not a valid iterator"
        self.index = _integer(_member(val, "index_"))
        self.slot = _integer(_member(val, "slot_"))
        limit = _integer(_member(val, "limit_"))
        pointer = _member(val, "list_")
        if None in (self.index, self.slot, pointer):
            return
        # The slot is the element's only while the iterator is placed on it
        # (index_ below limit_); at a block's end it is where the link is.
        # An iterator without the field holds only element slots.
        if limit is not None and not self.index < limit:
            self.slot = 0
        self.slot &= (1 << (8 * target.GetAddressByteSize())) - 1
        holder = _pointee(val, pointer)
        if holder is None:
            self.why = "at %d, of no list" % self.index
            return
        self.list = _List(val, typed, holder, element_type)

    def summary(self):
        if self.list is None:
            return self.why
        where = "at %d" % self.index
        c = self.list
        if not c.valid:
            return "%s (%s)" % (where, c.summary())
        where = "%s of %d %s" % (where, c.count, c.noun_for(c.count))
        if self.index < 0:
            return where + ": before the first element"
        if self.index == c.count:
            return where + ": the end"
        if self.index > c.count:
            return where + ": past the end"
        return where

    def at_element(self):
        return self.list is not None and self.list.valid and 0 <= self.index < self.list.count

    def element(self):
        """The element at the iterator, read from the slot it holds or, where
        it holds none, found from its position."""
        return self.list.element(self.index, self.slot or None)


class IteratorProvider:
    """Synthetic children: the element an iterator is at, if any."""

    def __init__(self, valobj, internal_dict):
        self.valobj = valobj
        self.it = None

    def update(self):
        self.it = _Iterator(self.valobj)
        return False

    def num_children(self, max_count=None):
        if self.it is None:
            self.update()
        return 1 if self.it.at_element() else 0

    def get_child_index(self, name):
        return 0 if self.num_children() == 1 and self.element().GetName() == name else -1

    def get_child_at_index(self, index):
        return self.element() if index == 0 and self.num_children() == 1 else None

    def element(self):
        return self.it.element()

    def has_children(self):
        return self.num_children() == 1


def iterator_summary(valobj, internal_dict):
    """An iterator's position, and its list's count."""
    return _Iterator(valobj).summary()


def __lldb_init_module(debugger, internal_dict):
    for regex, provider, summarizer in ((_UNTYPED_RE, "ListProvider", "summary"),
                                        (_TYPED_RE, "ListProvider", "summary"),
                                        (_VIEW_RE, "ViewProvider", "view_summary"),
                                        (_ITERATOR_RE, "IteratorProvider", "iterator_summary")):
        debugger.HandleCommand('type synthetic add -w trelm -x "%s" -l %s.%s' % (regex, __name__, provider))
        debugger.HandleCommand('type summary add -w trelm -e -x "%s" -F %s.%s' % (regex, __name__, summarizer))
    debugger.HandleCommand("type category enable trelm")
