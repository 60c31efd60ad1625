// SPDX-License-Identifier: MIT
// The one host allocater the tests share: records every request and release
// in order (with its tag), refuses requests on demand (the next few, the
// Nth, or whichever a test's rule picks by number, size and tag), hands out
// blocks at an odd address or at a chosen offset from a 4,096-byte
// boundary so that unaligned links and slots, and blocks not aligned for
// an element, are exercised, and can be slow on some requests so that
// readers run while an appender waits.
//
// A template over the allocation interface, so that it needs nothing of the
// library's header: recording_allocater.h instantiates it on trelm.h's
// allocater, and a host built from its own declaration of the interface on
// that one.

#ifndef TRELM_TEST_SUPPORT_BASIC_RECORDING_ALLOCATER_H
#define TRELM_TEST_SUPPORT_BASIC_RECORDING_ALLOCATER_H

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace trelm_test {

template <class Interface>
class basic_recording_allocater : public Interface {
 public:
  struct request {
    int size;
    bool tagged;      // false for a null tag
    std::string tag;  // the tag's text when tagged
    void* block;      // what was handed out; null when refused
  };

  std::vector<request> requests;  // every alloc() call, in order
  std::vector<void*> releases;    // every release() call, in order
  int strays = 0;                 // releases of blocks not out (twice, or never handed out)
  int refuse = 0;                 // refuse this many of the next requests
  std::size_t refuse_nth = 0;     // refuse request number N (from 1); 0: none
  int misalign = 0;               // bytes to offset each block by
  std::size_t slow_every = 0;     // wait `pause` on every Nth request; 0: never
  std::chrono::microseconds pause{0};
  // Whether to refuse request number n (counting from 0) of `size` bytes
  // with `tag` ("" for a null tag); unset: refuse none this way.
  std::function<bool(int n, int size, const std::string& tag)> refuse_if;
  // The offset from a 4,096-byte boundary at which a block with `tag` is
  // handed out (0: page aligned); unset: where malloc puts it, moved on by
  // `misalign`.
  std::function<std::size_t(const std::string& tag)> place;
  // A `place` that hands every block out on a 4,096-byte boundary: aligned
  // for any element the lists take.
  static std::size_t on_page(const std::string&) { return 0; }

  basic_recording_allocater() = default;
  explicit basic_recording_allocater(int misalign_by) : misalign(misalign_by) {}
  basic_recording_allocater(const basic_recording_allocater&) = delete;
  basic_recording_allocater& operator=(const basic_recording_allocater&) = delete;

  // Blocks still out are freed here, so a leak shows as a test failure
  // (see balanced()) rather than as noise from the leak checker.
  ~basic_recording_allocater() {
    for (auto& out : outstanding_) std::free(out.second.base);
  }

  void* alloc(int size, const char* tag) override {
    request r{size, tag != nullptr, tag != nullptr ? tag : "", nullptr};
    if (slow_every != 0 && (requests.size() + 1) % slow_every == 0) std::this_thread::sleep_for(pause);
    if (refuse > 0) {
      --refuse;
    } else if (requests.size() + 1 == refuse_nth) {
      // refused
    } else if (size > 0 && refuse_if && refuse_if(static_cast<int>(requests.size()), size, r.tag)) {
      // refused
    } else if (size > 0) {
      const std::size_t offset = place ? place(r.tag) : static_cast<std::size_t>(misalign);
      const std::size_t bytes = static_cast<std::size_t>(size) + offset + (place ? 4096 : 0);
      auto* base = static_cast<unsigned char*>(std::malloc(bytes));
      if (base != nullptr) {
        unsigned char* at = base;
        if (place) at += (4096 - reinterpret_cast<std::uintptr_t>(base) % 4096) % 4096;
        // Poison the block so that a list relying on unwritten bytes shows.
        std::memset(at, 0xA5, static_cast<std::size_t>(size) + offset);
        r.block = at + offset;
        outstanding_[r.block] = out{base, is_table(r)};
      }
    }
    requests.push_back(r);
    return r.block;
  }

  void release(void* block) override {
    releases.push_back(block);
    auto out = outstanding_.find(block);
    released_tables_.push_back(out != outstanding_.end() && out->second.table);
    if (out == outstanding_.end()) {
      ++strays;
      return;
    }
    std::free(out->second.base);
    outstanding_.erase(out);
  }

  // The blocks handed out, in the order of their requests.
  std::vector<void*> granted() const {
    std::vector<void*> blocks;
    for (const request& r : requests) {
      if (r.block != nullptr) blocks.push_back(r.block);
    }
    return blocks;
  }

  // The tags with which typed lists request their tables (of blocks, of
  // names); the requests for the lists' blocks are all the others.
  static bool is_table_request(const char* tag) {
    return tag != nullptr && (std::strcmp(tag, "trelm::table") == 0 || std::strcmp(tag, "trelm::index") == 0);
  }
  static bool is_table(const request& r) { return r.tagged && is_table_request(r.tag.c_str()); }

  // The requests for blocks of elements, in order: every request but the
  // typed lists' tables.
  std::vector<request> block_requests() const {
    std::vector<request> blocks;
    for (const request& r : requests) {
      if (!is_table(r)) blocks.push_back(r);
    }
    return blocks;
  }

  // The blocks of elements handed out, in the order of their requests, and
  // those released, in the order of their releases.
  std::vector<void*> granted_blocks() const {
    std::vector<void*> blocks;
    for (const request& r : requests) {
      if (r.block != nullptr && !is_table(r)) blocks.push_back(r.block);
    }
    return blocks;
  }
  std::vector<void*> released_blocks() const {
    std::vector<void*> blocks;
    for (std::size_t k = 0; k < releases.size(); ++k) {
      if (!released_table(k)) blocks.push_back(releases[k]);
    }
    return blocks;
  }

  // True when every block handed out was released exactly once.
  bool balanced() const {
    return strays == 0 && outstanding_.empty() && releases.size() == granted().size();
  }

  std::size_t outstanding() const { return outstanding_.size(); }

  // The requests made, and those with `tag`.
  int calls() const { return static_cast<int>(requests.size()); }
  int calls_with(const std::string& tag) const {
    int n = 0;
    for (const request& r : requests) n += r.tag == tag ? 1 : 0;
    return n;
  }

  // The blocks of elements handed out and not released yet.
  std::size_t outstanding_blocks() const {
    std::size_t n = 0;
    for (const auto& out : outstanding_) n += out.second.table ? 0 : 1;
    return n;
  }

  std::size_t refused() const { return requests.size() - granted().size(); }

  // Whether release number k gave back a table.
  bool released_table(std::size_t k) const { return k < released_tables_.size() && released_tables_[k]; }

 private:
  struct out {
    unsigned char* base;  // what malloc gave
    bool table;           // handed out for a table (of blocks, of names)
  };
  std::unordered_map<void*, out> outstanding_;  // handed out -> where it came from
  std::vector<bool> released_tables_;          // for each release: whether it gave back a table
};

}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_BASIC_RECORDING_ALLOCATER_H
