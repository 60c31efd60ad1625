// SPDX-License-Identifier: MIT
// trelm/concurrent.h: lists that many threads append to at once. C++17;
// includes trelm/typed.h.
//
//   trelm::concurrent_values<record> log;           // shared by the workers
//   record* r = log.emplace_back(id, seq);          // from any thread; null: not stored
//   auto v = log.snapshot();                        // from any thread
//   for (const record& x : v) use(x);               // v.size() elements, each whole
//
// concurrent_values<T> holds every T that values<T> holds, each made once
// in its slot and never moved: its address holds until clear(), reset()
// or the list's destruction.
//
// Threads. This is the rule for every list of this header, written once;
// each member's comment says which of the two kinds of caller it is for.
//   - Any thread, at once with any others: the appends (emplace_back(),
//     add(), push_back()) and the reads (size(), empty(), snapshot(),
//     [i] and get(i), begin()/end(), for_each(), the views and their
//     iterators). Appends take no lock: a thread claims a slot in the
//     block of its own lane (trelm/detail/lanes.h: a plain load and
//     store; an atomic add on a lane it shares), makes the element there,
//     then numbers it with an atomic add on the count all appenders share
//     and publishes it with a store (trelm/detail/positions.h).
//   - The appenders stopped (no append, and no read, under way on any
//     thread): the destructor, clear(), reset() and the moves. The host
//     orders these after the appenders' last calls (joining the threads,
//     or a release/acquire pair of its own).
// A host allocater is called on whichever thread appends when a block or
// a segment of the index is needed, so it must take calls from several
// threads at once; release() is called by the thread that destroys,
// clears or resets the list, and by an appending thread, at once, for
// what it obtained and could not use (a lane array or a segment of the
// index another thread put in place first, a block or a node left over),
// so release() too must take calls from several threads at once.
//
// What a reader sees. The elements a reader can see are a prefix of
// positions with no hole: size() is how many, and every element below it
// was completely made (its constructor returned) before size() returned.
// A later size() is at least as large. Positions are given in the order
// elements finish being made, so [i] numbers them in the order they
// became visible; each appender's own elements appear in the order it
// appended them. An element whose constructor throws, or an append
// refused for memory, leaves no position a reader can reach: the slot of
// a throwing constructor stays unused (its memory is lost until the list
// is released), and nothing at all is claimed by a refusal.
//
// Writing an element in place (through a T&) is the host's write to that
// element: it orders such writes with the readers of that element itself.
//
// Memory. Per element: its slot, plus 8 bytes (4 on 32-bit targets) of the
// index that numbers it, up to twice that just after the index has grown.
// Per block: a 64-byte header. Per list: a lane array of 40 lanes of 64
// bytes (2.5 KiB), and a block for each lane its threads have used, partly
// filled. Tags a host allocater sees: "trelm::concurrent_block" for a
// block, "trelm::concurrent_index" for a segment of the index,
// "trelm::concurrent_lanes" for the lane array.

#ifndef TRELM_CONCURRENT_H
#define TRELM_CONCURRENT_H

#include "trelm/typed.h"

#include <atomic>
#include <cassert>
#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "trelm/detail/lanes.h"
#include "trelm/detail/name_trie.h"
#include "trelm/detail/positions.h"
#include "trelm/detail/slots.h"

namespace trelm {

template <class T>
class concurrent_values;
template <class T>
class concurrent_named;

namespace detail {

template <class Slots>
class concurrent_view;

// The iterator of the many-appender lists and their views: a position and,
// while it is on an element, that position's entry in the index and the
// end of the entries it may step along without looking again (the end of
// the entry's segment, or of the count it carries). A step is an
// increment of both and a compare; crossing either end, a step back and
// a jump look the entry up (a bit scan and a load). It yields what the
// slot policy reads: T& (const T& when Const) for concurrent_values<T>.
//
// Random access, compared by position. It is on an element while its
// position is below the count it carries (the count of the view or of the
// call that made it); a step past that count reads the list's visible
// count again, so an iterator walks on into elements that became visible
// since. A position at or past the visible count (end()) yields nothing:
// dereferencing it is undefined, as for any end iterator (debug builds
// assert), and an iterator that stepped onto the end stays an end
// position when an element is appended there later: take it again
// (begin() + n) to read that element. So a reader that follows the list
// while others append steps only below an end() it took before the step:
//   for (auto e = list.end(); std::next(it) != e; e = list.end()) use(*++it);
// Iterators stay valid across appends and end with clear(), reset(), a
// move or the list's destruction.
template <class Slots, bool Const>
class concurrent_iterator {
  using entry = std::conditional_t<Const, typename Slots::const_entry, typename Slots::entry>;

 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = std::remove_cv_t<std::remove_reference_t<entry>>;
  using difference_type = std::ptrdiff_t;
  using reference = entry;
  // A holder of the value whose own -> reaches it, so that it->member
  // works whether the value is an lvalue or not.
  struct pointer {
    entry v;
    std::remove_reference_t<entry>* operator->() noexcept { return std::addressof(v); }
  };

  concurrent_iterator() = default;

  // An iterator converts to the const_iterator of its list.
  template <bool C = Const, class = std::enable_if_t<C>>
  concurrent_iterator(const concurrent_iterator<Slots, false>& it) noexcept  // NOLINT: implicit, as for containers
      : index_(it.index_), slots_(it.slots_), pos_(it.pos_), limit_(it.limit_), at_(it.at_), end_(it.end_) {}

  reference operator*() const noexcept {
    assert(at_ != nullptr);
    return read(at_->load(std::memory_order_relaxed));
  }
  pointer operator->() const noexcept { return pointer{**this}; }
  reference operator[](difference_type n) const noexcept {
    return read(index_->at(static_cast<std::size_t>(static_cast<difference_type>(pos_) + n)));
  }

  concurrent_iterator& operator++() noexcept {
    ++pos_;
    if (at_ != nullptr && ++at_ != end_) return *this;
    place();
    return *this;
  }
  concurrent_iterator operator++(int) noexcept {
    concurrent_iterator was = *this;
    ++*this;
    return was;
  }
  concurrent_iterator& operator--() noexcept {
    --pos_;
    place();
    return *this;
  }
  concurrent_iterator operator--(int) noexcept {
    concurrent_iterator was = *this;
    --*this;
    return was;
  }
  concurrent_iterator& operator+=(difference_type n) noexcept {
    pos_ = static_cast<std::size_t>(static_cast<difference_type>(pos_) + n);
    place();
    return *this;
  }
  concurrent_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
  friend concurrent_iterator operator+(concurrent_iterator it, difference_type n) noexcept { return it += n; }
  friend concurrent_iterator operator+(difference_type n, concurrent_iterator it) noexcept { return it += n; }
  friend concurrent_iterator operator-(concurrent_iterator it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
  }

  friend bool operator==(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return a.pos_ == b.pos_;
  }
  friend bool operator!=(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return a.pos_ != b.pos_;
  }
  friend bool operator<(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return a.pos_ < b.pos_;
  }
  friend bool operator>(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return a.pos_ > b.pos_;
  }
  friend bool operator<=(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return a.pos_ <= b.pos_;
  }
  friend bool operator>=(const concurrent_iterator& a, const concurrent_iterator& b) noexcept {
    return a.pos_ >= b.pos_;
  }

 private:
  template <class, bool>
  friend class concurrent_iterator;
  template <class>
  friend class concurrent_view;
  template <class>
  friend class trelm::concurrent_values;
  template <class>
  friend class trelm::concurrent_named;

  concurrent_iterator(const positions* index, Slots slots, std::size_t pos, std::size_t limit) noexcept
      : index_(index), slots_(slots), pos_(pos), limit_(limit) {
    place();
  }

  reference read(unsigned char* slot) const noexcept {
    if constexpr (Const) {
      return slots_.read_const(slot);
    } else {
      return slots_.read(slot);
    }
  }

  // Puts the iterator on the entry of its position when that position is
  // visible, and off any entry when it is not.
  void place() noexcept {
    if (pos_ >= limit_ && index_ != nullptr) limit_ = index_->visible();
    if (pos_ < limit_) {
      at_ = index_->entry(pos_);
      end_ = index_->run_end(pos_, limit_);
    } else {
      at_ = nullptr;
      end_ = nullptr;
    }
  }

  const positions* index_ = nullptr;
  Slots slots_{};
  std::size_t pos_ = 0;
  std::size_t limit_ = 0;  // a visible count: every position below it has its element
  const positions::entry_type* at_ = nullptr;
  const positions::entry_type* end_ = nullptr;  // of the run of entries at_ may step along
};

// The read view of the many-appender lists: the list's index and a count
// of visible elements, read once when the view was taken. It shows exactly
// the elements below that count, each whole, at the address it keeps; a
// view taken later shows at least as many. Any thread; cheap to copy. The
// list must outlive it and be neither cleared, reset nor moved while it is
// in use.
template <class Slots>
class concurrent_view {
  using held = typename Slots::held;

 public:
  using iterator = concurrent_iterator<Slots, true>;
  using const_iterator = iterator;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = reverse_iterator;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = typename held::const_reference;
  using const_pointer = typename held::const_pointer;

  // An empty view of no list.
  concurrent_view() noexcept = default;

  // The number of elements the view shows, and whether it shows none.
  // Constant.
  size_type size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // Iteration over the view's elements in position order; constant per
  // step. end() is the position after the view's last element.
  iterator begin() const noexcept { return iterator(index_, slots_, 0, count_); }
  iterator end() const noexcept { return iterator(index_, slots_, count_, count_); }
  iterator cbegin() const noexcept { return begin(); }
  iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }
  reverse_iterator crbegin() const noexcept { return rbegin(); }
  reverse_iterator crend() const noexcept { return rend(); }

  // Element i; i < size() is the caller's to keep (asserted in debug
  // builds). Constant: a bit scan and two loads.
  const_reference operator[](size_type i) const noexcept {
    assert(i < count_);
    return held::read_const(index_->at(i) + slots_.offset());
  }

  // Element i, or null when i is not below size(). Constant.
  [[nodiscard]] const_pointer get(size_type i) const noexcept {
    return i < count_ ? held::get_const(index_->at(i) + slots_.offset()) : nullptr;
  }

  // The first and the last element; the view must show one (asserted in
  // debug builds). Constant.
  const_reference front() const noexcept { return (*this)[0]; }
  const_reference back() const noexcept { return (*this)[count_ - 1]; }

  // Calls f for every element in position order, a segment of the index
  // at a time. What f throws goes through.
  template <class F>
  void for_each(F&& f) const noexcept(Slots::template nothrow_visit_const<F>()) {
    if (count_ == 0) return;
    index_->each(count_, [&f, k = slots_](unsigned char* s) { k.visit_const(f, s); });
  }

 protected:
  template <class>
  friend class trelm::concurrent_values;
  template <class>
  friend class trelm::concurrent_named;
  concurrent_view(const positions* index, Slots slots, std::size_t count) noexcept
      : index_(index), slots_(slots), count_(count) {}

  const positions* index_ = nullptr;
  Slots slots_{};
  std::size_t count_ = 0;
};

}  // namespace detail

// concurrent_values<T>: a list of T that many threads append to at once
// (the threads rule: the top of this file). Not copyable: a copy would
// have to stop every appender; build a new list and append to it.
template <class T>
class concurrent_values {
  static_assert(detail::storable<T>(), "");
  static_assert(sizeof(T) <= static_cast<std::size_t>(INT_MAX) - 64, "T is too large for a list");
  using slots_type = detail::value_slots<T>;
  using held = detail::by_value<T>;

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = detail::concurrent_iterator<slots_type, false>;
  using const_iterator = detail::concurrent_iterator<slots_type, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using view_type = detail::concurrent_view<slots_type>;

  // The block size of the default constructor, as values<T>'s: the
  // largest power of two of T that fits 4 KiB of slots, at least 8.
  static constexpr int default_blocksize = detail::default_blocksize(sizeof(T));

  // An empty list, blocks of default_blocksize from the heap. Obtains
  // nothing.
  concurrent_values() noexcept : concurrent_values(block_size(default_blocksize)) {}

  // An empty list of `blocksize` objects per block, from `source` (null:
  // the heap), which must take calls from several threads at once.
  // Obtains nothing and never fails; with a block size below 1 the list
  // can store nothing (max_size() is 0).
  explicit concurrent_values(block_size blocksize, allocater* source = nullptr) noexcept
      : store_(slots_type{}, blocksize.value, source), index_(source) {}
  // The same, in the order values<T> takes them.
  concurrent_values(allocater* source, block_size blocksize) noexcept : concurrent_values(blocksize, source) {}

  // No copy (see above).
  concurrent_values(const concurrent_values&) = delete;
  concurrent_values& operator=(const concurrent_values&) = delete;

  // Takes over `other`'s elements, blocks and index; `other` is left
  // empty, with its block size and allocater. Appenders of both stopped.
  // Constant: no element moves, and their addresses hold.
  concurrent_values(concurrent_values&& other) noexcept
      : store_(slots_type{}, other.store_.blocksize(), other.get_allocator()), index_(other.get_allocator()) {
    store_.take(other.store_);
    index_.take(other.index_);
  }
  // Destroys this list's elements and gives its memory back (as reset()),
  // then takes over `other`'s as the move constructor does. Appenders of
  // both stopped. Linear in this list's elements.
  concurrent_values& operator=(concurrent_values&& other) noexcept {
    if (this != &other) {
      release();
      store_.take(other.store_);
      index_.take(other.index_);
    }
    return *this;
  }

  // Destroys every element in position order (the order [i] numbers them,
  // the order they became visible), then gives back every block, oldest
  // first, then the lane array, then the segments of the index. Appenders
  // stopped. One destructor call per element (none for a trivially
  // destructible T) and one release per block and segment.
  ~concurrent_values() { release(); }

  // As the destructor, leaving the list empty and usable, with its block
  // size and allocater. Views and iterators of it end. Appenders stopped.
  void reset() noexcept { release(); }
  void clear() noexcept { release(); }  // as reset()

  // Makes a T from `args` (T(args...), or T{args...} for an aggregate)
  // once, in a free slot of the calling thread's lane, numbers it and
  // returns its address, valid until reset(), clear() or destruction. Null,
  // with nothing made and no position taken, when a block, a segment of
  // the index or the lane array could not be had, for sizes that cannot
  // work (max_size() 0), or when the list's blocks hold max_size() slots.
  // What T's constructor throws goes through; the slot it was made in
  // stays unused and no reader can reach it. Any thread, at once with
  // others. Constant: lock-free; while the lane's block has room, an
  // atomic add on the shared count, a store, and the lane's claim (plain
  // on a thread's own lane, an atomic add on a shared one); a request for
  // a block per blocksize slots, and for a segment each time the index
  // doubles.
  template <class... Args>
  [[nodiscard]] T* emplace_back(Args&&... args) {
    unsigned char* s = store_.claim(limit(), [this](std::size_t n) { return index_.ensure(n); });
    if (s == nullptr) return nullptr;
    held::construct(s, std::forward<Args>(args)...);
    (void)index_.number(s);
    return held::get(s);
  }

  // Appends a copy of `v`, or `v` moved, as emplace_back(); the element's
  // address or null. Any thread, at once with others. Constant.
  [[nodiscard]] T* add(const T& v) { return emplace_back(v); }
  [[nodiscard]] T* add(T&& v) { return emplace_back(std::move(v)); }

  // add() with a result that says only whether the element was stored.
  // Any thread, at once with others. Constant.
  [[nodiscard]] bool push_back(const T& v) { return add(v) != nullptr; }
  [[nodiscard]] bool push_back(T&& v) { return add(std::move(v)) != nullptr; }

  // The number of elements a reader can see now: a prefix of positions
  // with no hole, every element in it whole; never less than an earlier
  // call returned. Any thread. Amortized constant: it moves a shared count
  // forward over the elements numbered since it last moved.
  size_type size() const noexcept { return index_.visible(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

  // A view of the elements visible now (see concurrent_view). Any thread.
  // As size().
  view_type snapshot() const noexcept { return view_type(&index_, slots_type{}, index_.visible()); }

  // Element i, for i below a size() the caller read (the caller's to
  // keep: nothing checks it). Any thread. Constant: a bit scan and two
  // loads.
  T& operator[](size_type i) noexcept { return held::read(index_.at(i)); }
  const T& operator[](size_type i) const noexcept { return held::read_const(index_.at(i)); }

  // Element i, or null when i is not below size(). Any thread. As size().
  [[nodiscard]] T* get(size_type i) noexcept { return i < size() ? held::get(index_.at(i)) : nullptr; }
  [[nodiscard]] const T* get(size_type i) const noexcept {
    return i < size() ? held::get_const(index_.at(i)) : nullptr;
  }

  // Iteration in position order. begin() and end() each take the
  // elements visible when they are called, so a range-for visits those
  // visible when it starts (its end() call), none appended after. Any
  // thread. Constant per step.
  iterator begin() noexcept { return iterator(&index_, slots_type{}, 0, index_.visible()); }
  iterator end() noexcept {
    const size_type n = index_.visible();
    return iterator(&index_, slots_type{}, n, n);
  }
  const_iterator begin() const noexcept { return const_iterator(&index_, slots_type{}, 0, index_.visible()); }
  const_iterator end() const noexcept {
    const size_type n = index_.visible();
    return const_iterator(&index_, slots_type{}, n, n);
  }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  // Calls f for every element visible now, in position order. Any thread.
  // Linear. What f throws goes through.
  template <class F>
  void for_each(F&& f) const {
    snapshot().for_each(std::forward<F>(f));
  }

  // The allocater the list's memory comes from; null for the heap. Any
  // thread. Constant.
  allocater* get_allocator() const noexcept { return store_.source(); }

  // The most elements the list can hold: INT_MAX rounded down to whole
  // blocks, or 0 for sizes that cannot work (a block size below 1, a block
  // over INT_MAX bytes). Since each lane fills a block of its own, a list
  // appended to from k lanes may be refused up to k blocks short of it.
  // Any thread. Constant.
  size_type max_size() const noexcept { return store_.max_slots(INT_MAX); }

 private:
  size_type limit() const noexcept { return static_cast<size_type>(INT_MAX); }

  void release() noexcept {
    if constexpr (!std::is_trivially_destructible<T>::value) {
      index_.each(index_.claimed(), [](unsigned char* s) { held::destroy(s); });
    }
    store_.release();
    index_.release();
  }

  detail::lanes<slots_type> store_;
  detail::positions index_;
};

// What concurrent_values<T>::snapshot() returns.
template <class T>
using concurrent_values_view = detail::concurrent_view<detail::value_slots<T>>;

// concurrent_named<T>: objects under fixed-width names, as named<T>'s,
// that many threads find or add by name at once (the threads rule: the
// top of this file). A name is held by one element at most: of the
// try_emplace() calls of one name, exactly one makes its element, and
// every other gets that element without touching its own arguments.
// find() takes no lock and writes nothing. Positions, [i], views and
// iteration are as concurrent_values<T>'s, over the elements in the order
// they became visible: [i] reads as T&, iteration as named<T>'s does, a
// named_entry {name, T&} (const T& on a view or a const list).
//
// How a name is added. The names are a lock-free hash trie
// (trelm/detail/name_trie.h). The winner of a name puts a slot in it
// pending, its name written; makes the element there; marks it ready;
// then numbers it, as concurrent_values<T> numbers an element. While it is
// pending, find() does not see it, and another try_emplace() of the name
// waits for it (so a T's constructor must not try_emplace() its own name
// on the same list). When the constructor throws, the slot is abandoned,
// never numbered and never destroyed: the next try_emplace() of the name
// (or one waiting) makes its element in that slot instead, and a name
// never added again leaves that one slot unused until the list is
// released. An element is found by find() from when it is marked ready,
// and is at a position a moment later, once numbered.
//
// Memory. Per element: a slot of an 8-byte header (alignof(T) when that is
// more), the name field and the T, plus the index's 8 bytes; per name,
// about 48 bytes of the trie's nodes at a million names; per list, the
// root of the trie and its lanes (129 KiB, obtained by the first add) and
// the storage's lane array.
// Tags a host allocater sees: concurrent_values<T>'s, and
// "trelm::concurrent_names" for the trie.
template <class T>
class concurrent_named {
  static_assert(detail::storable<T>(), "");
  static_assert(sizeof(T) + alignof(T) <= 1024, "an element (name and object) is at most 1024 bytes");
  using slots_type = detail::named_value_slots<T>;
  using held = detail::by_value<T>;
  using trie = detail::name_trie;
  // The slot's header: the trie's state and hash, widened so that the
  // name field and the T behind it stay aligned.
  static constexpr int kHead = alignof(T) > trie::kHeaderBytes ? static_cast<int>(alignof(T))
                                                               : static_cast<int>(trie::kHeaderBytes);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = detail::concurrent_iterator<slots_type, false>;
  using const_iterator = detail::concurrent_iterator<slots_type, true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using view_type = detail::concurrent_view<slots_type>;

  // The name field and the block size of the default constructor, as
  // named<T>'s.
  static constexpr int default_namesize = named<T>::default_namesize;
  static constexpr int default_blocksize = named<T>::default_blocksize;

  // An empty list, names of up to default_namesize - 1 bytes, blocks of
  // default_blocksize, from the heap. Obtains nothing.
  concurrent_named() noexcept : concurrent_named(block_size(default_blocksize)) {}

  // An empty list of `blocksize` elements per block under names of
  // `namesize` bytes (terminating zero included; widened to a multiple of
  // alignof(T) as named<T> widens it), from `source` (null: the heap),
  // which must take calls from several threads at once. Obtains nothing
  // and never fails; with sizes that cannot work every try_emplace() is
  // refused.
  explicit concurrent_named(block_size blocksize, int namesize = default_namesize,
                            allocater* source = nullptr) noexcept
      : store_(slots_of(aligned(namesize)), blocksize.value, source),
        index_(source),
        names_(kHead, aligned(namesize)) {}
  // The same, in the order named<T> takes them.
  concurrent_named(allocater* source, block_size blocksize, int namesize) noexcept
      : concurrent_named(blocksize, namesize, source) {}

  // No copy: a copy would have to stop every adder; build a new list and
  // add to it.
  concurrent_named(const concurrent_named&) = delete;
  concurrent_named& operator=(const concurrent_named&) = delete;

  // Takes over `other`'s elements, names, blocks and index; `other` is
  // left empty, with its sizes and allocater. Adders of both stopped.
  // Constant: no element moves, and their addresses hold.
  concurrent_named(concurrent_named&& other) noexcept
      : store_(other.store_.slots(), other.store_.blocksize(), other.get_allocator()),
        index_(other.get_allocator()),
        names_(std::move(other.names_)) {
    store_.take(other.store_);
    index_.take(other.index_);
  }
  // Destroys this list's elements and gives its memory back (as reset()),
  // then takes over `other`'s as the move constructor does. Adders of
  // both stopped. Linear in this list's elements.
  concurrent_named& operator=(concurrent_named&& other) noexcept {
    if (this != &other) {
      release();
      store_.take(other.store_);
      index_.take(other.index_);
      names_ = std::move(other.names_);
    }
    return *this;
  }

  // Destroys every element in position order (the order [i] numbers them,
  // the order they became visible), then gives back the trie's nodes and
  // root, every block, oldest first, the lane array and the segments of
  // the index. Adders stopped. One destructor call per element and
  // one release per allocation.
  ~concurrent_named() { release(); }

  // As the destructor, leaving the list empty and usable, with its sizes
  // and allocater. Views and iterators of it end. Adders stopped.
  void reset() noexcept { release(); }
  void clear() noexcept { release(); }  // as reset()

  // Makes a T from `args` under `name` when no element has that name:
  // {the new element, true} for the one call that wins the name;
  // {the element under it, false} for every other, once that element is
  // made, with `args` untouched (a call that meets the name while its
  // winner is still making the element waits for it). {null, false}, with
  // nothing made, when `name` is null, does not fit the field
  // (name_capacity() bytes at most) or holds a zero byte, when a block, a
  // segment of the index or a node of the trie could not be had, for sizes
  // that cannot work, or at max_size(). What T's constructor throws goes
  // through; the name stays free (the next call of it wins it) and no
  // reader can reach the unmade element. Any thread, at once with others.
  // Expected cost: a hash and a walk of about log16(names) nodes; lock-free
  // but for the wait on a name being made.
  template <class... Args>
  [[nodiscard]] std::pair<T*, bool> try_emplace(std::string_view name, Args&&... args) {
    const auto r = names_.claim(name, trie::this_thread_lane(), get_allocator(), [this] {
      return store_.claim(limit(), [this](std::size_t n) { return index_.ensure(n); });
    });
    if (r.how == trie::outcome::refused) return {nullptr, false};
    T* obj = object(r.slot);
    if (r.how == trie::outcome::found) return {obj, false};
    try {
      held::construct(r.slot + kHead + names_.namesize(), std::forward<Args>(args)...);
    } catch (...) {
      trie::abandon(r.slot);
      throw;
    }
    trie::ready(r.slot);
    (void)index_.number(r.slot + kHead);
    return {obj, true};
  }
  template <class... Args>
  [[nodiscard]] std::pair<T*, bool> try_emplace(const char* name, Args&&... args) {
    if (name == nullptr) return {nullptr, false};
    return try_emplace(std::string_view(name), std::forward<Args>(args)...);
  }

  // The element under `name`, or null (no such name, a name whose element
  // is still being made, a null name). Any thread; takes no lock and
  // writes nothing. Expected cost: a hash and a walk of about log16(names)
  // nodes.
  [[nodiscard]] T* find(std::string_view name) const noexcept { return object(names_.find(name)); }
  [[nodiscard]] T* find(const char* name) const noexcept {
    return name == nullptr ? nullptr : find(std::string_view(name));
  }

  // The name of an element this list handed out (null for null), read-only.
  // Any thread. Constant.
  const char* name(const T* obj) const noexcept {
    if (obj == nullptr) return nullptr;
    return reinterpret_cast<const char*>(obj) - names_.namesize();
  }

  // The longest name the field holds, in bytes (its width less the
  // terminating zero; below 0 when it holds none). Any thread. Constant.
  int name_capacity() const noexcept { return names_.namesize() - 1; }

  // The number of elements a reader can see now, as concurrent_values<T>'s
  // size(): a prefix of positions with no hole, every element whole. An
  // element find() returns is counted once its winner has numbered it. Any
  // thread. Amortized constant.
  size_type size() const noexcept { return index_.visible(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

  // A view of the elements visible now: [i] as const T&, iteration as
  // named_entry {name, const T&}. Any thread. As size().
  view_type snapshot() const noexcept { return view_type(&index_, store_.slots(), index_.visible()); }

  // Element i, for i below a size() the caller read (nothing checks it).
  // Any thread. Constant.
  T& operator[](size_type i) noexcept { return held::read(index_.at(i) + names_.namesize()); }
  const T& operator[](size_type i) const noexcept { return held::read_const(index_.at(i) + names_.namesize()); }

  // Element i, or null when i is not below size(). Any thread. As size().
  [[nodiscard]] T* get(size_type i) noexcept { return i < size() ? &(*this)[i] : nullptr; }
  [[nodiscard]] const T* get(size_type i) const noexcept { return i < size() ? &(*this)[i] : nullptr; }

  // Iteration in position order, yielding named_entry {name, T&} (const
  // T& on a const list): the elements visible when begin() / end() is
  // called. Any thread. Constant per step.
  iterator begin() noexcept { return iterator(&index_, store_.slots(), 0, index_.visible()); }
  iterator end() noexcept {
    const size_type n = index_.visible();
    return iterator(&index_, store_.slots(), n, n);
  }
  const_iterator begin() const noexcept { return const_iterator(&index_, store_.slots(), 0, index_.visible()); }
  const_iterator end() const noexcept {
    const size_type n = index_.visible();
    return const_iterator(&index_, store_.slots(), n, n);
  }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  // Calls f(name, const T&) for every element visible now, in position
  // order. Any thread. Linear. What f throws goes through.
  template <class F>
  void for_each(F&& f) const {
    snapshot().for_each(std::forward<F>(f));
  }

  // The allocater the list's memory comes from; null for the heap. Any
  // thread. Constant.
  allocater* get_allocator() const noexcept { return store_.source(); }

  // The most elements the list can hold, as concurrent_values<T>'s; 0 for
  // sizes that cannot work. Any thread. Constant.
  size_type max_size() const noexcept { return names_.namesize() >= 1 ? store_.max_slots(INT_MAX) : 0; }

 private:
  size_type limit() const noexcept { return static_cast<size_type>(INT_MAX); }

  T* object(unsigned char* slot) const noexcept {
    return slot == nullptr ? nullptr : held::get(slot + kHead + names_.namesize());
  }

  // A name field of at least `namesize` bytes whose width is a multiple
  // of alignof(T), as named<T>'s (below 1 as it is: no name fits).
  static int aligned(int namesize) noexcept {
    const long long a = static_cast<long long>(alignof(T));
    if (namesize < 1) return namesize;
    const long long w = (namesize + a - 1) / a * a;
    return w > INT_MAX ? namesize : static_cast<int>(w);
  }

  // The slot policy: a field of `namesize` bytes, then the T, in slots of
  // the header, the field and the T, a multiple of 8 bytes and of
  // alignof(T) wide (-1 wide, which makes no block, when that passes an
  // int or the field holds no name). The index holds the address of each
  // slot's name field, which is where the policy's slots start.
  static slots_type slots_of(int namesize) noexcept {
    const long long a = alignof(T) > 8 ? static_cast<long long>(alignof(T)) : 8;
    const long long w = (kHead + static_cast<long long>(namesize) + static_cast<long long>(sizeof(T)) + a - 1) / a * a;
    return slots_type::of(namesize >= 1 && w <= INT_MAX - 64 ? static_cast<int>(w) : -1, namesize);
  }

  void release() noexcept {
    if constexpr (!std::is_trivially_destructible<T>::value) {
      const int field = names_.namesize();
      index_.each(index_.claimed(), [field](unsigned char* s) { held::destroy(s + field); });
    }
    names_.release(get_allocator());
    store_.release();
    index_.release();
  }

  detail::lanes<slots_type> store_;
  detail::positions index_;
  trie names_;
};

// What concurrent_named<T>::snapshot() returns.
template <class T>
using concurrent_named_view = detail::concurrent_view<detail::named_value_slots<T>>;

}  // namespace trelm

#endif  // TRELM_CONCURRENT_H
