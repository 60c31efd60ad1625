// SPDX-License-Identifier: MIT
// trelm: append-only lists whose elements never move.
//
// Four lists keep fixed-size elements in a singly linked chain of
// fixed-capacity blocks. Once stored, an element stays at its address until
// the list is reset or destroyed, so a host may keep the addresses it gets.
//
//   objlist       copies of fixed-size objects; hands out their addresses
//   reflist       pointer values
//   namedobjlist  objects under a fixed-width name, with lookup by name
//   namedreflist  pointer values under a name: a directory of pointers
//
// Example:
//
//   struct point { int x, y; };
//   trelm::objlist points(sizeof(point), 64);     // 64 points per block
//   point p = {1, 2};
//   point* stored = static_cast<point*>(points.add(&p));  // null on failure
//   for (void* e = points.first(); e != nullptr; e = points.next()) {
//     point* q = static_cast<point*>(e);           // same address as stored
//   }
//
//   trelm::namedreflist dir;                       // 8 per block, names < 64
//   dir.add(stored, "origin");
//   point* back = static_cast<point*>(dir.find("origin"));
//
// Ownership. The host owns each list object (on its stack, in its records or
// on its heap) and the allocater it passes in, which must outlive every block
// obtained from it. A list owns its blocks from the append that obtained them
// until reset() or its destructor gives them all back. Pointer lists never
// read, copy or free what their pointers point to.
//
// Threads. The library starts no thread and locks nothing. A list object is
// used by one thread at a time; the walks and find() move the list's cursor,
// so even lookups are not shared between threads. Distinct lists share only
// the heap. An allocater is called on the thread that appends to, resets or
// destroys the list. One exception: while one thread appends, other threads
// may read the list through the views of trelm/typed.h (snapshot()), which
// never touch the cursor; trelm/views.h says what a view sees, and the top
// of trelm/detail/chain.h the rule by which an append publishes.
//
// Failures are results: null from members that return an address or a stored
// pointer, false from members that return bool. Nothing is thrown, printed or
// logged, every member is noexcept, and the library keeps no global state.
// The only failure at run time is a block that cannot be obtained; the append
// then stores nothing and the list stays exactly as it was.
//
// ABI. Hosts allocate list objects themselves, so the order and widths of
// each class's fields, and the block layout below, are part of the binary
// interface. Any change to them is a new soname (libtrelmdll.so.N).
//
// Block layout. A block is `blocksize` slots of the element size, back to
// back from its first byte, followed directly by one pointer to the next
// block (null in the last block). The link sits at byte offset
// elemsize * blocksize, which need not be aligned.
//
// Invariants of every list: element i lives in block i / blocksize (counting
// from the first block) at slot i % blocksize; every block but the last is
// full; blocks are never moved, resized or given back one by one.
//
// Cursor. Each list has one cursor: a position (the index the next step
// returns) and the block holding it, captured when the cursor is rewound.
// A rewind of an empty list captures no block, so steps after it return
// null, even for elements appended later, until the next rewind. A step that
// reads the last slot of a block moves the cursor to the block's link as it
// is at that moment: after the last slot of the last block, elements appended
// later in a new block are not seen until the next rewind.

#ifndef TRELM_TRELM_H
#define TRELM_TRELM_H

#include "trelm/version.h"

// TRELM_API marks what the library exports. The library is built with hidden
// visibility and TRELM_BUILDING defined; hosts linking the shared library
// define nothing; a static build defines TRELM_STATIC for both.
#if defined(TRELM_STATIC)
#define TRELM_API
#elif defined(_WIN32)
#if defined(TRELM_BUILDING)
#define TRELM_API __declspec(dllexport)
#else
#define TRELM_API __declspec(dllimport)
#endif
#else
#define TRELM_API __attribute__((visibility("default")))
#endif

namespace trelm {

// The version the loaded library was built as, major * 10000 + minor * 100 +
// patch: TRELM_VERSION of the headers it was built with. A host built
// against TRELM_VERSION runs correctly on a library whose version() has the
// same major version and is not older.
TRELM_API int version() noexcept;

namespace detail {
struct chain;  // the block-chain walks, which hosts inline (detail/chain.h)
struct store;  // what only the library does to a chain
template <class Slots>
class typed_list;  // what every typed list has (detail/typed_list.h)
}

// The interface through which a host supplies blocks. A host derives its own
// class, implements both operations, and passes a pointer to an object of it
// to a list's constructor. The library never destroys an allocater, hence the
// protected, non-virtual destructor. Neither operation may throw: they are
// called from noexcept members.
class TRELM_API allocater {
 public:
  // Returns a block of at least `size` bytes, or null when there is none.
  // `tag` says what the memory is for: "objlist::block" for a block of a
  // value list or a named list (objlist, namedobjlist, namedreflist, and
  // the typed values<T>, named<T> and directory<T>), null for a block of a
  // pointer list (reflist, pointers<T>), "trelm::table" for an array of a
  // typed list's table of blocks, "trelm::index" for a table of the name
  // index of named<T> and directory<T>.
  virtual void* alloc(int size, const char* tag) = 0;

  // Takes back what alloc() of this same object handed out, each exactly
  // once. An untyped list gives its blocks back in chain order; a typed
  // list its chain's blocks in chain order, then the blocks it obtained
  // ahead, then its tables; and at once what it obtained and cannot use
  // (a block not aligned for its element, what a refused reserve() got).
  virtual void release(void* block) = 0;

 protected:
  ~allocater() {}
};

// An append-only list of fixed-size objects, kept by value.
//
// add() copies `elemsize` bytes into the block chain; walks and indexing hand
// out the addresses of the stored copies, which the host may read and write
// in place. Elements are raw bytes: no constructor or destructor ever runs on
// them.
//
// Blocks are elemsize * blocksize + sizeof(void*) bytes, from the host's
// allocater (tag "objlist::block") or from malloc. Copying is not possible
// (two owners of one chain); moving hands the chain and the cursor over.
class TRELM_API objlist {
 public:
  // A list of `elemsize`-byte objects, `blocksize` per block, with blocks
  // from malloc. Obtains nothing and never fails; sizes are checked by add().
  objlist(int elemsize, int blocksize) noexcept;

  // The same with blocks from `source` (null means malloc).
  objlist(allocater* source, int elemsize, int blocksize) noexcept;

  // Gives every block back, as reset() does.
  ~objlist() noexcept;

  objlist(const objlist&) = delete;
  objlist& operator=(const objlist&) = delete;

  // Takes over `other`'s chain, cursor, sizes and allocater; `other` is left
  // empty and usable, with its sizes and allocater; as after reset(), a
  // rewind (first() or start()) precedes its next walk.
  objlist(objlist&& other) noexcept;

  // Gives this list's own blocks back, then takes over `other` as the move
  // constructor does. Moving a list onto itself changes nothing.
  objlist& operator=(objlist&& other) noexcept;

  // Appends a copy of the `elemsize` bytes at `obj` and returns the address
  // of the copy, valid until reset() or destruction.
  // Null, with nothing stored and no block requested, when `obj` is null,
  // when elemsize or blocksize is below 1, when a block's byte size does not
  // fit an int, or when count() is INT_MAX; null, with nothing stored, when
  // no block could be obtained. The cursor is not touched.
  // Cost: constant; one block request per `blocksize` elements.
  void* add(void* obj) noexcept;

  // Rewinds the cursor and steps once: the address of the first element, or
  // null for an empty list.
  void* first() noexcept;

  // The address of the element under the cursor, which then advances; null
  // when there is none (at the end, or when the cursor holds no block).
  // Constant time.
  void* next() noexcept;

  // With n <= 0 rewinds the cursor, so that next() returns the first element;
  // with n > 0 does nothing at all.
  void start(int n) noexcept;

  // The address of element i, or null when i < 0 or i >= count(). The cursor
  // is not touched. Cost: follows up to i / blocksize links, starting from
  // whichever of the first block, the cursor's block and the last block
  // reaches element i soonest.
  void* obj(int i) const noexcept;
  void* operator[](int i) const noexcept;  // same as obj(i)

  // The number of elements stored.
  int count() const noexcept;

  // Gives every block back, in chain order; the list is then empty and
  // usable again. The cursor keeps its position but holds no block: rewind
  // before walking again. Cost: one release per block.
  void reset() noexcept;

 protected:
  // Allocated by hosts: the order and widths of these fields are the ABI.
  int elemsize;        // bytes per element
  int blocksize;       // elements per block
  int elemcount;       // elements stored
  void* head;          // first block, or null
  void* tail;          // block that receives the next element, or null
  int curpos;          // index of the element the next step returns
  void* curblock;      // block holding element curpos, or null
  allocater* source;   // where blocks come from; null for malloc

 private:
  friend struct detail::chain;
  friend struct detail::store;
  template <class Slots>
  friend class detail::typed_list;
};

// An append-only list of pointer values.
//
// Stores the pointers the host gives it, one per slot, and hands the values
// back; never reads, copies or frees what they point to. Unlike objlist it
// can overwrite an element in place (replace). A stored null pointer and the
// end of the list both read as null.
//
// Blocks are (blocksize + 1) * sizeof(void*) bytes, from the host's allocater
// (with a null tag) or from malloc.
class TRELM_API reflist {
 public:
  // A list of 128 pointers per block, blocks from malloc. Obtains nothing
  // and never fails.
  reflist() noexcept : reflist(128) {}

  // A list of `blocksize` pointers per block, blocks from malloc. Obtains
  // nothing and never fails. Explicit: an int is not a list.
  explicit reflist(int blocksize) noexcept;

  // The same with blocks from `source` (null means malloc).
  reflist(allocater* source, int blocksize) noexcept;

  // Gives every block back, as reset() does.
  ~reflist() noexcept;

  reflist(const reflist&) = delete;
  reflist& operator=(const reflist&) = delete;

  // As for objlist: the chain, cursor, size and allocater move over and the
  // source is left empty and usable; assignment first gives this list's own
  // blocks back.
  reflist(reflist&& other) noexcept;
  reflist& operator=(reflist&& other) noexcept;

  // Appends the pointer value `p` (null is a value like any other). False,
  // with nothing stored, when blocksize is below 1, when a block's byte size
  // does not fit an int, when count() is INT_MAX, or when no block could be
  // obtained. The cursor is not touched. Constant time.
  bool add(void* p) noexcept;

  // Rewinds the cursor and returns the first stored pointer; null for an
  // empty list.
  void* first() noexcept;

  // The stored pointer under the cursor, which then advances; null when
  // there is none. Constant time.
  void* next() noexcept;

  // With n <= 0 rewinds the cursor; with n > 0 does nothing at all.
  void start(int n) noexcept;

  // The stored pointer of element i, or null when i < 0 or i >= count().
  // The cursor is not touched. Cost: as objlist::obj().
  void* operator[](int i) noexcept;

  // Overwrites element i with `p` and returns true when 0 <= i < count();
  // otherwise changes nothing and returns false. Note the order: the new
  // pointer first, then the index. Neither count() nor the cursor changes.
  // Cost: as operator[].
  bool replace(void* p, int i) noexcept;

  // The number of pointers stored.
  int count() const noexcept;

  // Gives every block back, in chain order; as objlist::reset().
  void reset() noexcept;

 protected:
  // Allocated by hosts: the order and widths of these fields are the ABI.
  int blocksize;       // pointers per block
  int elemcount;       // pointers stored
  void* head;          // first block, or null
  void* tail;          // block that receives the next pointer, or null
  int curpos;          // index of the element the next step returns
  void* curblock;      // block holding element curpos, or null
  allocater* source;   // where blocks come from; null for malloc

 private:
  friend struct detail::chain;
  friend struct detail::store;
  template <class Slots>
  friend class detail::typed_list;
};

// A value list whose elements carry a name: a fixed-width, zero-terminated
// byte string stored in front of each object.
//
// An element is `namesize` bytes of name field (the name cut to namesize - 1
// bytes, zero-padded, always zero-terminated) followed by the object's
// `objsize` bytes, with nothing in between; the element is at most 1024
// bytes. Names need not be unique. Lookup by name is a linear scan in
// insertion order, comparing names byte for byte (case-sensitive).
//
// Every address handed out (objects and names) points into the list's blocks
// and stays valid until reset() or destruction. count(), reset() and start()
// are inherited from objlist unchanged; the objlist add(), first(), next()
// and obj() deal in whole elements and are hidden here by their named forms.
class TRELM_API namedobjlist : public objlist {
 public:
  // Objects of `objsize` bytes under names of `namesize` bytes (terminating
  // zero included), `blocksize` elements per block, blocks from malloc.
  // Obtains nothing and never fails; sizes are checked by add().
  namedobjlist(int objsize, int blocksize, int namesize) noexcept;

  // The same with blocks from `source` (null means malloc).
  namedobjlist(allocater* source, int objsize, int blocksize,
               int namesize) noexcept;

  // Gives every block back, as reset() does.
  ~namedobjlist() noexcept;

  namedobjlist(const namedobjlist&) = delete;
  namedobjlist& operator=(const namedobjlist&) = delete;
  namedobjlist(namedobjlist&&) noexcept = default;
  namedobjlist& operator=(namedobjlist&&) noexcept = default;

  // Stores a copy of the object's bytes under `name` (cut to namesize - 1
  // bytes) and returns the address of the stored object. No check is made
  // for an existing element of the same name.
  // Null, with nothing stored and no block requested, when `obj` or `name`
  // is null, when namesize is below 1, objsize below 0, object plus name
  // wider than 1024 bytes, or for any reason objlist::add() gives; null when
  // no block could be obtained. The cursor is not touched.
  void* add(void* obj, const char* name) noexcept;

  // The objlist walks, returning the object's address rather than the
  // element's and storing the element's name in *name (when `name` is not
  // null). At the end both return null and store null in *name.
  void* first(char** name) noexcept;
  void* next(char** name) noexcept;
  void* first() noexcept;
  void* next() noexcept;

  // `obj` minus namesize bytes: for an object address this list handed out,
  // the element's name. Null for a null `obj`. Touches nothing.
  char* name(void* obj) noexcept;

  // The object address of element i, or null when i < 0 or i >= count().
  // The cursor is not touched. Cost: as objlist::obj().
  void* obj(int i) const noexcept;
  void* operator[](int i) noexcept;  // same as obj(i)

  // The object address of the first element, in insertion order, whose name
  // equals `key`; null when none does, and for a null key. A stored name is
  // its field's bytes up to the first zero: bytes a host left after that
  // zero (writing through name() or storing whole elements through the
  // objlist part) are not part of it, and the comparison never reads past
  // the field, so a field with no zero holds no name that find() matches
  // and a key of namesize bytes or more matches nothing.
  // Uses the list's cursor: after a hit, next() returns the element after
  // the hit; after a miss the cursor is at the end of the list. A null key
  // is no lookup: null, and the cursor is left where it was.
  // Cost: a linear scan of the names up to the first hit.
  void* find(const char* key) noexcept;

 protected:
  int namesize;        // bytes of the name field, terminating zero included

 private:
  friend struct detail::store;
  template <class Slots>
  friend class detail::typed_list;
};

// A directory of pointers by name: a named value list whose object is one
// pointer value. Its members take and return the stored pointer values
// themselves; it never reads, copies or frees what they point to.
//
// A stored null pointer and a missing element both read as null; the walks
// with names tell them apart (a stored null comes with its name, the end
// with a null name).
//
// Inherited unchanged: count(), reset(), start() and obj(i), which returns
// the address where element i's pointer is stored (not the pointer); name()
// gives an element's name only for such an address.
class TRELM_API namedreflist : public namedobjlist {
 public:
  // Pointers under names of 64 bytes (up to 63 characters), 8 per block,
  // blocks from malloc.
  namedreflist() noexcept : namedreflist(8, 64) {}

  // Pointers under names of `namesize` bytes (64 by default: up to 63
  // characters), `blocksize` per block, blocks from malloc. Explicit: an
  // int is not a list.
  explicit namedreflist(int blocksize, int namesize = 64) noexcept;

  // The same with blocks from `source` (null means malloc).
  namedreflist(allocater* source, int blocksize, int namesize) noexcept;

  // Gives every block back, as reset() does.
  ~namedreflist() noexcept;

  namedreflist(const namedreflist&) = delete;
  namedreflist& operator=(const namedreflist&) = delete;
  namedreflist(namedreflist&&) noexcept = default;
  namedreflist& operator=(namedreflist&&) noexcept = default;

  // Stores the pointer value `p` under `name`; true when stored, false for
  // every reason that namedobjlist::add() gives null.
  bool add(void* p, const char* name) noexcept;

  // The namedobjlist walks, returning the stored pointer values; null at the
  // end. The forms with `name` store the element's name in *name, or null at
  // the end.
  void* first() noexcept;
  void* next() noexcept;
  void* first(char** name) noexcept;
  void* next(char** name) noexcept;

  // The stored pointer of element i, or null when i < 0 or i >= count().
  void* operator[](int i) noexcept;

  // The stored pointer of the first element whose name equals `key`, or
  // null; the cursor as for namedobjlist::find().
  void* find(const char* key) noexcept;

  // `p` minus namesize bytes, exactly as namedobjlist::name(): the name of
  // an element only when `p` is where its pointer is stored, as obj(i)
  // returns it; the pointer values that the lookups above return are not
  // such addresses. Null for a null `p`. Touches nothing.
  char* name(void* p) noexcept;
};

// The sizes the ABI fixes, checked wherever this header is compiled (a host
// that includes it under a packing pragma finds out here, not at run time).
static_assert(sizeof(void*) != 8 ||
                  (sizeof(objlist) == 56 && sizeof(reflist) == 48 &&
                   sizeof(namedobjlist) == 64 && sizeof(namedreflist) == 64),
              "trelm: list layout differs from the 64-bit ABI");
static_assert(sizeof(void*) != 4 ||
                  (sizeof(objlist) == 32 && sizeof(reflist) == 28 &&
                   sizeof(namedobjlist) == 36 && sizeof(namedreflist) == 36),
              "trelm: list layout differs from the 32-bit ABI");

}  // namespace trelm

#endif  // TRELM_TRELM_H
