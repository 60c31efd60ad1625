// SPDX-License-Identifier: MIT
// trelm/pmr.h: an allocater that serves lists from a std::pmr::memory_resource,
// for C++17 hosts, so that the arena or pool that serves a host's std::pmr
// containers serves its trelm lists too.
//
//   std::pmr::unsynchronized_pool_resource pool;
//   trelm::pmr_allocater from_pool(&pool);
//   trelm::values<point> points(&from_pool, trelm::block_size(64));  // blocks and their table from the pool
//   trelm::directory<point> dir(&from_pool, trelm::block_size(32), 64);
//
// Every request goes to resource->allocate(bytes, alignment) and comes back
// through resource->deallocate(p, bytes, alignment) with the same bytes and
// alignment, as a std::pmr container's do: no header in front of a block,
// so a block of 4 KiB of elements asks for 4 KiB and its link, not more,
// and sits where the resource puts it.
//
// The sizes. An allocater's release() is given the block alone, so the
// adapter keeps a side record of what it handed out: one entry (the
// address, the bytes and the alignment) per block or table out, in a hash
// table whose nodes and buckets come from the same resource: about 32
// bytes an entry on 64-bit targets, a 24-byte node and its bucket (under
// 1% of a 4 KiB block). release() finds the entry, gives the memory back
// with its size and drops the entry.
//
// The alignment. A list's blocks are `blocksize` slots of the element's
// width followed by a pointer (trelm.h), and the width is a multiple of
// alignof(T) (for named<T>, the name field is widened so): the slots'
// bytes, the request less a pointer, are a multiple of alignof(T). So a
// block request ("objlist::block", or a null tag from the pointer lists) is
// aligned to the largest power of two that divides its slots' bytes, at
// least alignof(std::max_align_t) and at most most_align() (64 unless
// given: a cache line, which covers every alignas a host commonly writes).
// An over-aligned T up to most_align() is served without being named to
// the adapter; a T aligned beyond it gets blocks not aligned for it, which
// the list gives straight back, and every add fails: build the adapter
// with a most_align of at least alignof(T) for such a T. Other requests
// (the table of blocks, "trelm::table", read byte-wise; the name index,
// "trelm::index", which aligns itself within what it gets) need no
// alignment, and are aligned to alignof(std::max_align_t).
//
// Failures are results, as everywhere in trelm: a resource that throws
// (std::bad_alloc from an exhausted monotonic_buffer_resource over
// null_memory_resource(), say) makes alloc() return null, and the list's
// add fails with the list as it was; an entry the record cannot get makes
// the same null, with the memory given back. Nothing escapes alloc() or
// release().
//
// Ownership and threads. The host owns the adapter and the resource, and
// both must outlive every list that uses them, as for any allocater. The
// record is the adapter's own state, changed by every alloc() and
// release(): one adapter is used by one thread at a time, like a list
// (lists that append on several threads each get an adapter of their own,
// which may share a synchronized_pool_resource). The adapter can be
// neither copied nor moved: lists keep its address.

#ifndef TRELM_PMR_H
#define TRELM_PMR_H

#if defined(_MSVC_LANG)
#define TRELM_PMR_CPLUSPLUS _MSVC_LANG
#else
#define TRELM_PMR_CPLUSPLUS __cplusplus
#endif

#if TRELM_PMR_CPLUSPLUS < 201703L
#error "trelm/pmr.h needs C++17 or later (-std=c++17)"
#else

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <unordered_map>

#include "trelm/trelm.h"

namespace trelm {

class pmr_allocater final : public allocater {
 public:
  // The default most_align(): a cache line.
  static constexpr std::size_t kMostAlign = 64;

  // An adapter over `resource` (null means std::pmr::get_default_resource()
  // as it is now) whose blocks are aligned to at most `most_align` (a power
  // of two up to 2^30; any other value, or one below
  // alignof(std::max_align_t), counts as alignof(std::max_align_t)). Obtains nothing and never fails.
  explicit pmr_allocater(std::pmr::memory_resource* resource = nullptr, std::size_t most_align = kMostAlign) noexcept
      : resource_(resource != nullptr ? resource : std::pmr::get_default_resource()),
        most_(valid(most_align) ? most_align : alignof(std::max_align_t)),
        out_(resource_) {}

  // Gives back the record. Memory still out stays the resource's: the
  // lists served must be gone first.
  ~pmr_allocater() = default;

  pmr_allocater(const pmr_allocater&) = delete;
  pmr_allocater& operator=(const pmr_allocater&) = delete;

  // `size` bytes from the resource, aligned as alignment(size, tag) says,
  // and recorded. Null, with nothing kept, for a size below 1, when the
  // resource throws, or when the record cannot take the entry (the memory
  // is then deallocated). Cost: one allocate() and, expected, one node of
  // the record (and now and then its buckets) from the resource.
  void* alloc(int size, const char* tag) noexcept override {
    if (size < 1) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(size);
    const std::size_t align = alignment(size, tag);
    void* p = nullptr;
    try {
      p = resource_->allocate(bytes, align);
      out_.emplace(p, entry{size, static_cast<int>(align)});
      return p;
    } catch (...) {
      if (p != nullptr) give(p, bytes, align);
      return nullptr;
    }
  }

  // Deallocates a block or table alloc() handed out, with the bytes and
  // alignment it was allocated with, and drops its entry. An address this
  // adapter did not hand out (or already took back) is ignored. Expected
  // constant.
  void release(void* block) noexcept override {
    const auto it = out_.find(block);
    if (it == out_.end()) return;
    const entry e = it->second;
    out_.erase(it);
    give(block, static_cast<std::size_t>(e.bytes), static_cast<std::size_t>(e.align));
  }

  // The alignment alloc(size, tag) asks of the resource: for a block (tag
  // "objlist::block", or null), the largest power of two that divides
  // size - sizeof(void*), within [alignof(std::max_align_t), most_align()];
  // alignof(std::max_align_t) for everything else. Constant.
  std::size_t alignment(int size, const char* tag) const noexcept {
    const std::size_t least = alignof(std::max_align_t);
    if (tag != nullptr && std::strcmp(tag, "objlist::block") != 0) return least;
    const long long slots = static_cast<long long>(size) - static_cast<long long>(sizeof(void*));
    if (slots < 1) return least;
    std::size_t a = static_cast<std::size_t>(slots & -slots);  // the lowest bit set
    if (a > most_) a = most_;
    return a < least ? least : a;
  }

  // The resource and the largest alignment a block gets.
  std::pmr::memory_resource* resource() const noexcept { return resource_; }
  std::size_t most_align() const noexcept { return most_; }

  // The blocks and tables handed out and not yet taken back. Constant.
  std::size_t outstanding() const noexcept { return out_.size(); }

 private:
  struct entry {
    int bytes;  // what alloc() was asked for
    int align;  // what alignment() gave: at most most_align()
  };

  static bool valid(std::size_t a) noexcept {
    return a >= alignof(std::max_align_t) && a <= static_cast<std::size_t>(INT_MAX) && (a & (a - 1)) == 0;
  }

  void give(void* p, std::size_t bytes, std::size_t align) noexcept {
    try {
      resource_->deallocate(p, bytes, align);
    } catch (...) {
      // A resource whose deallocate throws keeps the memory; nothing escapes release().
    }
  }

  std::pmr::memory_resource* resource_;
  std::size_t most_;
  std::pmr::unordered_map<void*, entry> out_;  // what is out: the bytes and alignment of each address
};

}  // namespace trelm

#endif  // C++17

#undef TRELM_PMR_CPLUSPLUS

#endif  // TRELM_PMR_H
