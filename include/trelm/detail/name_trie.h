// SPDX-License-Identifier: MIT
// The set of names of concurrent_named<T> (trelm/concurrent.h): a hash
// trie that any number of threads add names to at once and look names up
// in without a lock. Not part of the public interface; compiled into
// hosts, written and read only here.
//
// What it holds. Each name is held by one slot of the list's storage: a
// slot starts with a header (the state word and 32 bits of the name's
// hash), then, at name_offset, a name field as named<T>'s (trelm/detail/
// names.h), then whatever the list keeps there (its T). The trie points
// at slots; it never moves, copies or destroys them.
//
// The trie. A root of 256 child words (kRootBits of the hash pick one),
// then nodes of 16 child words, each level taking the next four bits of a
// 64-bit hash of the name (trelm/detail/name_index.h's hash, seeded per
// list). A child word is null, a slot, or a node (its low bit set). Once
// the fourteen levels below the root have used every bit of the hash, a
// level is a list of slots whose hashes are all equal: a node's first 15
// words hold slots in the order they came, its last word the next such
// node. Nodes are carved from chunks obtained through the
// list's allocater (tag "trelm::concurrent_names") or the heap, each
// lane (a thread's choice, see claim()) carving its own chunk, of 32 nodes
// at first and twice the last up to 256 (32 KiB); the chunks are
// linked for release. The root, with the lanes' chunk words, is one
// allocation obtained by the first add.
//
// Adding. A child word only ever changes from null to a slot, from null
// to a node, or from a slot to a node that holds that slot (a push down);
// never back. An add walks down, and at a null word CASes in its slot; at
// a slot of another name, it makes a node holding that slot one level
// down and CASes it over the slot, then walks on into it; a failed CAS
// reloads the word and goes on from there. So a name is at one place in
// the trie at a time, and two adds of one name meet: the second sees the
// first's slot at the word it wants, or loses the CAS to it.
//
// States. A slot enters the trie pending (its name written, no element
// made), so that its adder alone goes on to make the element: a find
// passes a pending slot by (no element yet), another add of its name waits
// until the adder marks it ready (the element is whole: that add's result
// is this element) or abandoned (the element's constructor threw: the
// waiting add takes the slot over by a CAS back to pending and makes its
// own element there). A slot stays in the trie whatever its state.
//
// Publication. A slot's header and name are written before the CAS that
// shows it (release); a node is written whole before the CAS that shows
// it. A walk loads each child word with acquire. The state is stored with
// release when the element is made and loaded with acquire by find(), so
// a reader that sees `ready` sees the element whole.
//
// Memory. 8 bytes of header a slot; nodes of 128 bytes, about 0.36 of a
// node a name for random hashes (a 16-way trie has n / ln 16 inner
// nodes); at most one chunk a lane partly carved; the root and the lanes,
// 3 KiB once. About 48 bytes a name beside the slots at a million names,
// as test/concurrent_names_test.cpp measures. Whatever a host allocater
// aligns its memory to, each chunk and the root is placed on a 64-byte
// line inside its allocation (63 bytes more are asked for).

#ifndef TRELM_DETAIL_NAME_TRIE_H
#define TRELM_DETAIL_NAME_TRIE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <thread>

#include "trelm/detail/memory.h"
#include "trelm/detail/name_index.h"
#include "trelm/detail/names.h"
#include "trelm/trelm.h"

namespace trelm {
namespace detail {

// The hash the trie files names by: name_index's, under the list's seed.
struct trie_hash {
  static std::uint64_t of(const char* p, std::size_t n, std::uint64_t seed) noexcept {
    return name_index::hash(p, n, seed);
  }
};

// The header at the start of every slot the trie holds.
struct trie_slot_header {
  std::atomic<std::uint32_t> state;  // name_trie states: pending, ready, abandoned
  std::uint32_t hash;                // the low 32 bits of the name's hash
};

template <class Hash = trie_hash>
class basic_name_trie {
 public:
  static constexpr const char* kTag = "trelm::concurrent_names";
  static constexpr unsigned kLanes = 16;
  static constexpr unsigned kRootBits = 8;
  static constexpr unsigned kNodeBits = 4;
  static constexpr unsigned kNodeWords = 1u << kNodeBits;
  static constexpr unsigned kHashLevels = 1 + (64 - kRootBits) / kNodeBits;  // root included
  static constexpr unsigned kChunkNodes = 32;         // a lane's first chunk
  static constexpr unsigned kLargestChunkNodes = 256;  // each next one twice the last, up to this
  static constexpr std::size_t kHeaderBytes = sizeof(trie_slot_header);

  enum : std::uint32_t { kPending = 0, kReady = 1, kAbandoned = 2 };

  // What claim() did: won (the slot is pending and the caller makes the
  // element, then calls ready() or abandon()), found (the slot is ready:
  // its element is made), or refused (no slot, no node or no root could
  // be had; slot null).
  enum class outcome { won, found, refused };
  struct claimed {
    unsigned char* slot;
    outcome how;
  };

  // A trie of names in fields of `namesize` bytes at `name_offset` bytes
  // into each slot. Obtains nothing.
  basic_name_trie(int name_offset, int namesize) noexcept : name_offset_(name_offset), namesize_(namesize) {}
  basic_name_trie(const basic_name_trie&) = delete;
  basic_name_trie& operator=(const basic_name_trie&) = delete;

  // Takes `other`'s names (no thread may use either meanwhile); `other` is
  // left empty.
  basic_name_trie(basic_name_trie&& other) noexcept
      : name_offset_(other.name_offset_), namesize_(other.namesize_) {
    take(other);
  }
  basic_name_trie& operator=(basic_name_trie&& other) noexcept {
    if (this != &other) {
      name_offset_ = other.name_offset_;
      namesize_ = other.namesize_;
      take(other);
    }
    return *this;
  }

  int name_offset() const noexcept { return name_offset_; }
  int namesize() const noexcept { return namesize_; }

  // The lane of the calling thread: its id hashed (the library keeps no
  // thread-local state), the top bits of a multiplicative mix.
  static unsigned this_thread_lane() noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<unsigned>(h >> 60) % kLanes;
  }

  // The state of a slot the trie holds.
  static std::uint32_t state(const unsigned char* slot) noexcept {
    return header(slot)->state.load(std::memory_order_acquire);
  }

  // ---- any thread -----------------------------------------------------------

  // The slot named `key` whose element is made (state ready), or null:
  // no such name, a name still pending or abandoned, a key that cannot be
  // a name. Writes nothing and takes no lock. Cost: one hash and a walk of
  // about log16(names) nodes.
  unsigned char* find(std::string_view key) const noexcept {
    unsigned char* s = held(key);
    return s != nullptr && state(s) == kReady ? s : nullptr;
  }

  // Finds `key` or adds it: the one add of a name that wins makes its
  // element; every other add of that name gets that element once it is
  // made, waiting while it is pending. `lane` (below kLanes) spreads the
  // threads' node chunks; `source` is the list's allocater (null: the
  // heap); `make_slot()` gives a slot of the list's storage with room for
  // the header and the name field, or null when none could be had. A slot
  // made and then not used (another add of the name got there first, or a
  // node was refused) is kept for the lane's next add. Results: see
  // outcome; refused also for a key that cannot be a name. A thread must
  // not add a name while it is itself making that name's element (it would
  // wait for itself). Cost: find(), and, for a new name, one CAS and about
  // a third of a node.
  template <class MakeSlot>
  claimed claim(std::string_view key, unsigned lane, allocater* source, MakeSlot&& make_slot) noexcept {
    if (!names::findable(key, namesize_)) return {nullptr, outcome::refused};
    top* root = root_.load(std::memory_order_acquire);
    if (root == nullptr && (root = first_root(source)) == nullptr) return {nullptr, outcome::refused};
    lane_words& here = root->lanes[lane % kLanes];
    const std::uint64_t h = Hash::of(key.data(), key.size(), seed_);
    unsigned char* mine = nullptr;  // our pending slot, once made
    node* spare = nullptr;          // a node made for a push down that lost its CAS
    claimed result{nullptr, outcome::refused};
    std::atomic<std::uintptr_t>* at = &root->words[digit(h, 0)];
    unsigned level = 1;     // the level of a node *at leads to
    node* list = nullptr;   // the list node *at is in, if any
    bool link = false;      // *at is that list node's link to the next
    for (;;) {
      std::uintptr_t w = at->load(std::memory_order_acquire);
      if (w == 0 && link) {
        // The list is full: link a new list node and go on into it.
        node* n = spare != nullptr ? spare : new_node(here, source);
        if (n == nullptr) break;
        spare = nullptr;
        if (!at->compare_exchange_strong(w, tag_node(n), std::memory_order_acq_rel, std::memory_order_acquire)) {
          spare = n;
        }
        continue;
      }
      if (w == 0) {
        if (mine == nullptr && (mine = new_slot(here, key, h, make_slot)) == nullptr) break;
        if (at->compare_exchange_strong(w, tag_slot(mine), std::memory_order_acq_rel, std::memory_order_acquire)) {
          result = {mine, outcome::won};
          mine = nullptr;
          break;
        }
        continue;  // another add took the word: look at what it put there
      }
      if ((w & kNodeBit) != 0) {
        node* n = as_node(w);
        if (level < kHashLevels) {
          at = &n->words[digit(h, level)];
          ++level;
        } else {
          list = n;
          at = list_word(n, key, h, &result, &link);
          if (at == nullptr) break;
        }
        continue;
      }
      unsigned char* s = as_slot(w);
      if (list != nullptr) {  // a slot another add put in the list first
        at = list_word(list, key, h, &result, &link);
        if (at == nullptr) break;
        continue;
      }
      if (same(s, key, h)) {
        result = settle(s);
        break;
      }
      // Another name holds the word: push it one level down, into a node
      // (a list node below the last level of the hash).
      node* n = spare != nullptr ? spare : new_node(here, source);
      if (n == nullptr) break;
      spare = nullptr;
      std::atomic<std::uintptr_t>& moved = level < kHashLevels ? n->words[digit(full_hash(s), level)] : n->words[0];
      moved.store(w, std::memory_order_relaxed);
      if (at->compare_exchange_strong(w, tag_node(n), std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      moved.store(0, std::memory_order_relaxed);
      spare = n;
    }
    if (mine != nullptr) keep(here, mine);
    // A spare node left over is lost to its chunk: a push down that lost
    // its CAS, which is rare.
    return result;
  }

  // The caller's element in a won slot is made: finds and adds of its name
  // now return it.
  static void ready(unsigned char* slot) noexcept { header(slot)->state.store(kReady, std::memory_order_release); }

  // The caller could not make its element in a won slot (its constructor
  // threw): the next add of the name, or one waiting, takes the slot over.
  static void abandon(unsigned char* slot) noexcept {
    header(slot)->state.store(kAbandoned, std::memory_order_release);
  }

  // ---- no other thread ------------------------------------------------------

  // Gives back every node and the root: the trie is empty, as made.
  void release(allocater* source) noexcept {
    chunk* c = chunks_.load(std::memory_order_relaxed);
    while (c != nullptr) {
      chunk* older = c->older;
      give_back(source, c->allocation, alignof(void*));
      c = older;
    }
    chunks_.store(nullptr, std::memory_order_relaxed);
    top* root = root_.load(std::memory_order_relaxed);
    if (root != nullptr) give_back(source, root->allocation, alignof(void*));
    root_.store(nullptr, std::memory_order_relaxed);
  }

  // For tests: the bytes obtained for nodes and the root.
  long long bytes() const noexcept {
    long long total = root_.load(std::memory_order_acquire) != nullptr ? static_cast<long long>(sizeof(top) + kAlign - 1) : 0;
    for (chunk* c = chunks_.load(std::memory_order_acquire); c != nullptr; c = c->older) {
      total += static_cast<long long>(chunk_bytes(c->capacity) + kAlign - 1);
    }
    return total;
  }

  // The slot the trie files under `key`, whatever its state, or null.
  unsigned char* held(std::string_view key) const noexcept {
    if (!names::findable(key, namesize_)) return nullptr;
    const top* root = root_.load(std::memory_order_acquire);
    if (root == nullptr) return nullptr;
    const std::uint64_t h = Hash::of(key.data(), key.size(), seed_);
    std::uintptr_t w = root->words[digit(h, 0)].load(std::memory_order_acquire);
    for (unsigned level = 1; w != 0; ++level) {
      if ((w & kNodeBit) == 0) return same(as_slot(w), key, h) ? as_slot(w) : nullptr;
      const node* n = as_node(w);
      if (level < kHashLevels) {
        w = n->words[digit(h, level)].load(std::memory_order_acquire);
        continue;
      }
      for (;;) {  // a list of slots whose hashes are all h
        for (unsigned k = 0; k + 1 < kNodeWords; ++k) {
          const std::uintptr_t c = n->words[k].load(std::memory_order_acquire);
          if (c == 0) return nullptr;
          if (same(as_slot(c), key, h)) return as_slot(c);
        }
        const std::uintptr_t next = n->words[kNodeWords - 1].load(std::memory_order_acquire);
        if (next == 0) return nullptr;
        n = as_node(next);
      }
    }
    return nullptr;
  }

 private:
  static constexpr std::uintptr_t kNodeBit = 1;
  static constexpr std::size_t kAlign = 64;  // the line each chunk and the root start on

  struct node {
    std::atomic<std::uintptr_t> words[kNodeWords];
  };
  // A chunk of nodes: its header on a line of its own, then the nodes.
  struct chunk {
    std::atomic<unsigned> carved;  // nodes handed out (may run past capacity)
    unsigned capacity;             // nodes it holds
    chunk* older;                  // the chunk obtained before it
    void* allocation;              // what obtain() gave, which the chunk starts 0 to 63 bytes into
    node* at(unsigned k) noexcept {
      return reinterpret_cast<node*>(reinterpret_cast<unsigned char*>(this) + kAlign) + k;
    }
  };
  // Each lane's words, 64 bytes apart: the chunk it carves nodes from and
  // a slot made for an add that did not need it.
  struct lane_words {
    std::atomic<chunk*> nodes;
    std::atomic<unsigned char*> spare;
    unsigned char pad[64 - sizeof(std::atomic<chunk*>) - sizeof(std::atomic<unsigned char*>)];
  };
  static constexpr std::size_t kRootWords = std::size_t{1} << kRootBits;
  // The root: the lanes' words, then the root's child words.
  struct top {
    void* allocation;  // what obtain() gave, which the root starts 0 to 63 bytes into
    unsigned char pad[64 - sizeof(void*)];
    lane_words lanes[kLanes];
    std::atomic<std::uintptr_t> words[kRootWords];
  };

  static constexpr std::size_t chunk_bytes(unsigned nodes) noexcept { return kAlign + sizeof(node) * nodes; }

  // Memory for an object of `bytes` bytes on a line of its own, however
  // the allocater aligns what it hands out: the object's place in it (the
  // allocation is given back from the object's own record of it), or
  // null.
  static void* obtain_lined(allocater* source, std::size_t bytes, void** allocation) noexcept {
    void* a = obtain(source, bytes + kAlign - 1, kTag, alignof(void*));
    *allocation = a;
    if (a == nullptr) return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(a) + kAlign - 1) & ~std::uintptr_t{kAlign - 1};
    return reinterpret_cast<void*>(at);
  }

  static trie_slot_header* header(unsigned char* slot) noexcept {
    return std::launder(reinterpret_cast<trie_slot_header*>(slot));
  }
  static const trie_slot_header* header(const unsigned char* slot) noexcept {
    return std::launder(reinterpret_cast<const trie_slot_header*>(slot));
  }
  static std::uintptr_t tag_slot(unsigned char* s) noexcept { return reinterpret_cast<std::uintptr_t>(s); }
  static std::uintptr_t tag_node(node* n) noexcept { return reinterpret_cast<std::uintptr_t>(n) | kNodeBit; }
  static unsigned char* as_slot(std::uintptr_t w) noexcept { return reinterpret_cast<unsigned char*>(w); }
  static node* as_node(std::uintptr_t w) noexcept { return reinterpret_cast<node*>(w & ~kNodeBit); }

  // The child word a hash takes at `level` (0: the root).
  static std::size_t digit(std::uint64_t h, unsigned level) noexcept {
    if (level == 0) return static_cast<std::size_t>(h & (kRootWords - 1));
    return static_cast<std::size_t>((h >> (kRootBits + kNodeBits * (level - 1))) & (kNodeWords - 1));
  }


  // Whether slot s holds the name `key` of hash h.
  bool same(const unsigned char* s, std::string_view key, std::uint64_t h) const noexcept {
    return header(s)->hash == static_cast<std::uint32_t>(h) &&
           names::equal(s + name_offset_, key.data(), key.size());
  }

  // The whole hash of the name slot s holds.
  std::uint64_t full_hash(const unsigned char* s) const noexcept {
    const unsigned char* field = s + name_offset_;
    return Hash::of(reinterpret_cast<const char*>(field),
                    names::length(field, static_cast<std::size_t>(namesize_)), seed_);
  }

  // A slot for `key`: the lane's spare or a new one from the list, its
  // header pending and its name written; null when none could be had.
  template <class MakeSlot>
  unsigned char* new_slot(lane_words& here, std::string_view key, std::uint64_t h, MakeSlot& make_slot) noexcept {
    unsigned char* s = here.spare.exchange(nullptr, std::memory_order_acquire);
    if (s == nullptr) s = make_slot();
    if (s == nullptr) return nullptr;
    auto* hd = ::new (static_cast<void*>(s)) trie_slot_header;
    hd->state.store(kPending, std::memory_order_relaxed);
    hd->hash = static_cast<std::uint32_t>(h);
    names::write(s + name_offset_, key.data(), key.size(), namesize_);
    return s;
  }

  // Keeps a slot not used for the lane's next add (lost when the lane
  // already keeps one).
  static void keep(lane_words& here, unsigned char* s) noexcept {
    unsigned char* none = nullptr;
    (void)here.spare.compare_exchange_strong(none, s, std::memory_order_release, std::memory_order_relaxed);
  }

  // What an add of the name in slot s gets: the element once it is made
  // (waiting while its adder makes it), or the slot itself to make it in
  // when the adder abandoned it and this add takes it over first.
  static claimed settle(unsigned char* s) noexcept {
    std::atomic<std::uint32_t>& st = header(s)->state;
    for (unsigned spins = 0;; ++spins) {
      std::uint32_t now = st.load(std::memory_order_acquire);
      if (now == kReady) return {s, outcome::found};
      if (now == kAbandoned &&
          st.compare_exchange_strong(now, kPending, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return {s, outcome::won};
      }
      if (spins >= 64) std::this_thread::yield();
    }
  }

  // In a list node n of slots of hash h: the word an add of `key` goes
  // on at (a null word to CAS its slot into, or the link to the next list
  // node: *link says which), or null with *result set when the add ends
  // here (the name is there).
  std::atomic<std::uintptr_t>* list_word(node* n, std::string_view key, std::uint64_t h, claimed* result,
                                         bool* link) noexcept {
    *link = false;
    for (unsigned k = 0; k + 1 < kNodeWords; ++k) {
      const std::uintptr_t c = n->words[k].load(std::memory_order_acquire);
      if (c == 0) return &n->words[k];
      unsigned char* s = as_slot(c);
      if (same(s, key, h)) {
        *result = settle(s);
        return nullptr;
      }
    }
    *link = true;
    return &n->words[kNodeWords - 1];
  }

  // A node of null words, carved from the lane's chunk (a new chunk, twice
  // the last up to kLargestChunkNodes, when it is used up); null when no
  // chunk could be had.
  node* new_node(lane_words& here, allocater* source) noexcept {
    for (;;) {
      chunk* c = here.nodes.load(std::memory_order_acquire);
      if (c != nullptr) {
        const unsigned k = c->carved.fetch_add(1, std::memory_order_relaxed);
        if (k < c->capacity) return ::new (static_cast<void*>(c->at(k))) node();
      }
      const unsigned nodes =
          c == nullptr ? kChunkNodes : (c->capacity < kLargestChunkNodes ? 2 * c->capacity : kLargestChunkNodes);
      void* allocation = nullptr;
      void* mem = obtain_lined(source, chunk_bytes(nodes), &allocation);
      if (mem == nullptr) return nullptr;
      auto* fresh = ::new (mem) chunk();
      fresh->carved.store(1, std::memory_order_relaxed);
      fresh->capacity = nodes;
      fresh->allocation = allocation;
      if (!here.nodes.compare_exchange_strong(c, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        give_back(source, allocation, alignof(void*));  // another add of this lane put one in: carve from that
        continue;
      }
      chunk* head = chunks_.load(std::memory_order_relaxed);
      do {
        fresh->older = head;
      } while (!chunks_.compare_exchange_weak(head, fresh, std::memory_order_release, std::memory_order_relaxed));
      return ::new (static_cast<void*>(fresh->at(0))) node();
    }
  }

  // Obtains the root (and the lanes) for the first add; the one a racing
  // add put in first when it lost. Null when none could be had.
  top* first_root(allocater* source) noexcept {
    void* allocation = nullptr;
    void* mem = obtain_lined(source, sizeof(top), &allocation);
    if (mem == nullptr) return nullptr;
    auto* root = ::new (mem) top();
    root->allocation = allocation;
    top* none = nullptr;
    if (root_.compare_exchange_strong(none, root, std::memory_order_acq_rel, std::memory_order_acquire)) return root;
    give_back(source, allocation, alignof(void*));
    return none;
  }

  void take(basic_name_trie& other) noexcept {
    root_.store(other.root_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    chunks_.store(other.chunks_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    seed_ = other.seed_;
    other.root_.store(nullptr, std::memory_order_relaxed);
    other.chunks_.store(nullptr, std::memory_order_relaxed);
  }

  std::atomic<top*> root_{nullptr};      // null before the first add
  std::atomic<chunk*> chunks_{nullptr};  // the chunks of nodes, newest first
  std::uint64_t seed_ = seed_of(this);   // the hash's seed, fixed when the trie is made
  int name_offset_;                      // of the name field in a slot
  int namesize_;                         // the name field's width

  static std::uint64_t seed_of(const void* at) noexcept {
    return name_index::fold(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(at)) ^ 0x9e3779b97f4a7c15ull,
                            0xd1b54a32d192ed03ull) |
           1;
  }
};

using name_trie = basic_name_trie<>;

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAME_TRIE_H
