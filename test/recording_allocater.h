// The one host allocater the tests share: records every request and release
// in order, refuses requests on demand, and can hand out blocks at an odd
// address so that unaligned links and slots are exercised.

#ifndef TRELM_TEST_RECORDING_ALLOCATER_H
#define TRELM_TEST_RECORDING_ALLOCATER_H

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "trelm/trelm.h"

namespace trelm_test {

class recording_allocater : public trelm::allocater {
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

  recording_allocater() = default;
  explicit recording_allocater(int misalign_by) : misalign(misalign_by) {}
  recording_allocater(const recording_allocater&) = delete;
  recording_allocater& operator=(const recording_allocater&) = delete;

  // Blocks still out are freed here, so a leak shows as a test failure
  // (see balanced()) rather than as noise from the leak checker.
  ~recording_allocater() {
    for (auto& out : outstanding_) std::free(out.second.base);
  }

  void* alloc(int size, const char* tag) override {
    request r{size, tag != nullptr, tag != nullptr ? tag : "", nullptr};
    if (refuse > 0) {
      --refuse;
    } else if (requests.size() + 1 == refuse_nth) {
      // refused
    } else if (size > 0) {
      auto* base = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size) + misalign));
      if (base != nullptr) {
        // Poison the block so that a list relying on unwritten bytes shows.
        std::memset(base, 0xA5, static_cast<std::size_t>(size) + misalign);
        r.block = base + misalign;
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
    bool table;           // handed out for a table of blocks
  };
  std::map<void*, out> outstanding_;    // handed out -> where it came from
  std::vector<bool> released_tables_;  // for each release: whether it gave back a table
};

// The link pointer stored at byte `offset` of `block`.
inline void* link_of(const void* block, std::size_t offset) {
  void* next;
  std::memcpy(&next, static_cast<const unsigned char*>(block) + offset, sizeof next);
  return next;
}

constexpr int kPointerBytes = static_cast<int>(sizeof(void*));

}  // namespace trelm_test

#endif  // TRELM_TEST_RECORDING_ALLOCATER_H
