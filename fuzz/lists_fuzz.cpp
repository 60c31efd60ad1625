// SPDX-License-Identifier: MIT
// Differential fuzzing: the input picks a list and its sizes (good ones and
// hostile ones), then a sequence of calls, with an allocater that refuses
// the requests the input chooses. Named lists also get what a host may do
// behind their back: names rewritten through the pointers they hand out,
// and whole elements stored through the objlist part, so that a name field
// can hold anything after its zero, or no zero at all. Every result is compared with the model;
// in debug builds each typed list also checks its own invariants after
// every call (check_invariants()). Any difference aborts. The same entry point replays the committed corpus
// as an ordinary test.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/subjects.h"
#include "support/recording_allocater.h"

namespace {

using namespace trelm_test;

// Reads the input front to back; past its end every read is zero.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T, std::size_t N>
  T pick(const T (&table)[N]) {
    return table[byte() % N];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Element and name sizes around every boundary that matters, with widths
// that no list can store. Workable widths stay within kObjBytes.
const int kWidths[] = {1,    2,       3, 7,  8,       12,      13, 16, 64, 100, 1000, 1016,
                       1017, 1 << 16, 0, -1, INT_MIN, INT_MAX,
                       // each side of where the element copy changes method
                       17, 33, 65, 256, 257};
const int kBlocks[] = {1, 2, 3, 4, 7, 8, 128, 0, -1, INT_MIN, INT_MAX, 1 << 15};
const int kNames[] = {1, 2, 7, 8, 9, 24, 64, 1023, 1024, 0, -1, INT_MAX};
const int kStarts[] = {-1, 0, 1, 3, INT_MIN, INT_MAX};
constexpr int kObjBytes = 1 << 16;

[[noreturn]] void mismatch(const std::string& why) {
  std::fprintf(stderr, "model mismatch: %s\n", why.c_str());
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) mismatch(what);
}

std::unique_ptr<subject> make(input& in, trelm::allocater* a, model& m) {
  const int kind = in.byte() % 8;
  const int width = in.pick(kWidths);
  const int blocksize = in.pick(kBlocks);
  const int namesize = in.pick(kNames);
  m.blocksize = blocksize;
  switch (kind) {
    case 0: return std::unique_ptr<subject>(new objlist_subject(a, width, blocksize));
    case 1: return std::unique_ptr<subject>(new reflist_subject(a, blocksize));
    case 2: return std::unique_ptr<subject>(new namedobjlist_subject(a, width, blocksize, namesize));
    case 3: return std::unique_ptr<subject>(new namedreflist_subject(a, blocksize, namesize));
    // The typed layer, whose appends and walks run inline.
    // 16-byte elements: bytes, or two 8-byte words, which a block at an
    // odd address does not suit (the append gives such a block back).
    case 4:
      if (width % 2 == 0) return std::unique_ptr<subject>(new values_subject<16, std::uint64_t>(a, blocksize));
      return std::unique_ptr<subject>(new values_subject<16>(a, blocksize));
    case 5: return std::unique_ptr<subject>(new pointers_subject(a, blocksize));
    case 6: return std::unique_ptr<subject>(new typed_named_subject<12>(a, 12, blocksize, namesize));
    default: return std::unique_ptr<subject>(new directory_subject(a, blocksize, namesize));
  }
}

// A name from the input: empty, short, exactly at a field width, or long.
std::string name_from(input& in, const model& m, int namesize) {
  const std::uint8_t how = in.byte();
  if (how % 4 == 0 && m.count() > 0) {
    // An existing name, so that find() hits.
    const std::string& e = m.elems[in.byte() % m.count()];
    return std::string(e.c_str());
  }
  std::size_t length = in.byte() % 12;
  if (how % 4 == 1 && namesize > 0 && namesize < 2048) {
    length = static_cast<std::size_t>(namesize) - 1 + in.byte() % 3;
  }
  if (how % 4 == 2) length = 1000 + in.byte();
  std::string name(length, 'a');
  for (std::size_t i = 0; i < length && i < 16; ++i) name[i] = static_cast<char>(1 + in.byte() % 255);
  return name;
}

int index_from(input& in, const model& m) {
  switch (in.byte() % 6) {
    case 0: return -1;
    case 1: return m.count();
    case 2: return m.count() - 1;
    case 3: return INT_MIN;
    case 4: return INT_MAX;
    default: return in.byte();
  }
}

void run(input& in) {
  recording_allocater a(in.byte() % 2);  // odd block addresses when set
  model m;
  std::unique_ptr<subject> s = make(in, &a, m);
  std::vector<const void*> addresses;
  std::vector<std::size_t> given_back;        // releases of refused blocks
  std::vector<std::size_t> refused_requests;  // requests whose block was refused
  static unsigned char obj[kObjBytes];

  while (!in.done()) {
    const std::uint8_t op = in.byte();
    std::string out;
    switch (op % 12) {
      case 0: {  // add, maybe refused, maybe with a null object or name
        const std::uint8_t flags = in.byte();
        if (flags & 1) a.refuse = 1;
        for (int i = 0; i < 16; ++i) obj[i] = in.byte();
        const std::string name = name_from(in, m, s->namesize());
        const unsigned char* o = (flags & 6) == 6 ? nullptr : obj;
        const char* n = (flags & 24) == 24 ? nullptr : name.c_str();
        const std::string want = s->expected(o, n);
        const std::size_t before = a.requests.size();
        const std::size_t released = a.releases.size();
        const bool stored = s->add(o, n);
        // The requests this add made: the typed lists' tables (of blocks,
        // of names: at any add, as they grow) and at most one block. A
        // refused table ends the add before it asks for a block.
        bool table_refused = false, requested = false;
        const void* block = nullptr;
        for (std::size_t r = before; r < a.requests.size(); ++r) {
          if (recording_allocater::is_table(a.requests[r])) {
            table_refused = table_refused || a.requests[r].block == nullptr;
          } else {
            check(!requested, "an add requested two blocks");
            requested = true;
            block = a.requests[r].block;
          }
        }
        if (!table_refused) {
          check(requested == (!want.empty() && m.count() % m.blocksize == 0),
                "a block was requested when none was needed, or none when one was");
        }
        const bool refused_block = block != nullptr && !s->accepts_block(block);
        check(stored == (!want.empty() && !table_refused && (!requested || (block != nullptr && !refused_block))),
              "add stored when it should not, or failed when it should store");
        if (refused_block) {
          // Given back at once, out of chain order: left out of the final check.
          check(a.releases.size() == released + 1 && a.releases.back() == block,
                "a block refused by the list was not given back at once");
          given_back.push_back(a.releases.size() - 1);
          for (std::size_t r = before; r < a.requests.size(); ++r) {
            if (a.requests[r].block == block) refused_requests.push_back(r);
          }
        }
        a.refuse = 0;
        if (stored) {
          m.elems.push_back(want);
          addresses.push_back(s->address(m.count() - 1));
        }
        break;
      }
      case 1: {
        const bool got = s->first(&out);
        m.rewind();
        const int i = m.step();
        check(agrees(*s, m, got, out, i), "first()");
        break;
      }
      case 2: {
        const bool got = s->next(&out);
        const int i = m.step();
        check(agrees(*s, m, got, out, i), "next()");
        break;
      }
      case 3: {
        const int n = in.pick(kStarts);
        s->start(n);
        m.start(n);
        break;
      }
      case 4: {  // an index, and the same element by iterator arithmetic from elsewhere
        const int i = index_from(in, m);
        const bool got = s->at(i, &out);
        check(agrees(*s, m, got, out, i >= 0 && i < m.count() ? i : -1), "index");
        const int from = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % static_cast<unsigned>(m.count() + 1));
        if (s->jump(from, i, &out)) {
          check(i >= 0 && i < m.count() && out == m.elems[static_cast<std::size_t>(i)], "iterator arithmetic");
        }
        break;
      }
      case 5: {
        if (!s->named()) break;
        const bool null_key = in.byte() % 8 == 0;
        const std::string key = name_from(in, m, s->namesize());
        const bool got = s->find(null_key ? nullptr : key.c_str(), &out);
        const int i = null_key                  ? -1
                      : s->find_moves_cursor() ? m.find(key.c_str(), s->namesize())
                                               : m.lookup(key.c_str(), s->namesize());
        check(got == (i >= 0) && (!got || out == m.elems[i]), "find()");
        break;
      }
      case 6: {
        if (!s->replaceable()) break;
        const int i = index_from(in, m);
        for (int k = 0; k < 8; ++k) obj[k] = in.byte();
        const bool done = s->replace(obj, i);
        check(done == (i >= 0 && i < m.count()), "replace()");
        if (done) m.elems[i] = bytes_at(obj, static_cast<int>(sizeof(void*)));
        break;
      }
      case 7:
        s->reset();
        m.reset();
        addresses.clear();
        check(a.outstanding() == 0, "reset() kept a block");
        break;
      case 8:
        s->shuffle();
        break;
      case 9: {
        const std::string why = compare(*s, m, addresses);
        if (!why.empty()) mismatch(why);
        break;
      }
      case 10: {  // a name rewritten in place, terminated or not; a typed list handed over and back
        if (s->readopt()) {
          // The list now has the adopted list's blocks, and its cursor: at
          // 0, holding no block, as a list no walk has rewound.
          for (int i = 0; i < m.count(); ++i) addresses[static_cast<std::size_t>(i)] = s->address(i);
          m.pos = 0;
          m.block = -1;
          break;
        }
        if (!s->writes_untyped() || s->namesize() < 1 || m.count() == 0) break;
        const int i = in.byte() % m.count();
        std::string bytes = name_from(in, m, s->namesize());
        if (in.byte() % 4 != 0) bytes.push_back('\0');
        if (bytes.size() > static_cast<std::size_t>(s->namesize())) bytes.resize(static_cast<std::size_t>(s->namesize()));
        check(s->rename(i, bytes), "rename");
        m.elems[static_cast<std::size_t>(i)].replace(0, bytes.size(), bytes);
        break;
      }
      default: {  // a whole element through the objlist part: any name field
        const int w = s->width();
        if (!s->writes_untyped() || s->namesize() < 1 || w < s->namesize() || w > kObjBytes) break;
        const std::size_t field = static_cast<std::size_t>(s->namesize());
        const std::string name = name_from(in, m, s->namesize());
        static unsigned char element[kObjBytes];
        for (int j = 0; j < w; ++j) element[j] = static_cast<unsigned char>(0xE0 + j % 16);  // no zeros
        std::memcpy(element, name.data(), name.size() < field ? name.size() : field);
        if (in.byte() % 4 != 0 && name.size() < field) element[name.size()] = 0;
        for (std::size_t j = field; j < field + 16 && j < static_cast<std::size_t>(w); ++j) element[j] = in.byte();
        if (in.byte() & 1) a.refuse = 1;
        const bool want = workable(w, m.blocksize);
        const std::size_t before = a.requests.size();
        const bool stored = s->add_whole(element);
        const bool requested = a.requests.size() != before;
        check(requested == (want && m.count() % m.blocksize == 0),
              "a block was requested when none was needed, or none when one was");
        check(stored == (want && (!requested || a.requests.back().block != nullptr)),
              "a whole element stored when it should not, or not when it should");
        a.refuse = 0;
        if (stored) {
          m.elems.push_back(bytes_at(element, w));
          addresses.push_back(s->address(m.count() - 1));
        }
      }
    }
    s->check_invariants();
    if (!s->fault.empty()) mismatch(s->fault);
  }
  const std::string why = compare(*s, m, addresses);
  if (!why.empty()) mismatch(why);
  s.reset();
  // Every block kept was released once, in chain order; the refused ones
  // (each already checked) are left out of that order, and so are the
  // typed lists' tables of blocks, released once each after the blocks.
  std::vector<void*> kept, released;
  for (std::size_t i = 0; i < a.requests.size(); ++i) {
    if (a.requests[i].block != nullptr && !recording_allocater::is_table(a.requests[i]) &&
        std::find(refused_requests.begin(), refused_requests.end(), i) == refused_requests.end()) {
      kept.push_back(a.requests[i].block);
    }
  }
  for (std::size_t i = 0; i < a.releases.size(); ++i) {
    if (std::find(given_back.begin(), given_back.end(), i) == given_back.end() && !a.released_table(i)) {
      released.push_back(a.releases[i]);
    }
  }
  check(a.balanced() && released == kept, "blocks not released exactly once, in chain order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  run(in);
  return 0;
}
