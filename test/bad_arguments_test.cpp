// SPDX-License-Identifier: MIT
// Calls with bad arguments on well-made lists: each gives its documented
// null, false or no-op, and the list afterwards still equals the model and
// still takes elements. (Sizes that cannot work are in the chain,
// named-list and sizes tests.)

#include <climits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/subjects.h"
#include "support/recording_allocater.h"

namespace trelm_test {
namespace {

TEST(BadArguments, CallsWithBadArgumentsChangeNothing) {
  recording_allocater a;
  std::unique_ptr<subject> lists[] = {
      std::unique_ptr<subject>(new objlist_subject(&a, 5, 2)),
      std::unique_ptr<subject>(new reflist_subject(&a, 2)),
      std::unique_ptr<subject>(new namedobjlist_subject(&a, 5, 2, 6)),
      std::unique_ptr<subject>(new namedreflist_subject(&a, 2, 6)),
  };
  const std::string very_long(5000, 'n');
  unsigned char obj[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto& s : lists) {
    SCOPED_TRACE(s->kind());
    model m;
    m.blocksize = 2;
    std::vector<const void*> addresses;
    auto add = [&](const unsigned char* o, const char* name) {
      const std::string want = s->expected(o, name);
      const bool stored = s->add(o, name);
      EXPECT_EQ(stored, !want.empty());
      if (stored) {
        m.elems.push_back(want);
        addresses.push_back(s->address(m.count() - 1));
      }
    };
    for (int k = 0; k < 3; ++k) add(obj, "ok");
    std::string out;
    s->first(&out);
    m.rewind();
    m.step();

    for (int i : {INT_MIN, -1, 3, INT_MAX}) {
      EXPECT_FALSE(s->at(i, &out)) << "index " << i;
      EXPECT_FALSE(s->replace(obj, i)) << "index " << i;
    }
    s->start(INT_MAX);  // no-op: the cursor stays on element 1
    s->start(1);
    add(nullptr, "null object");      // refused by value lists, a null pointer for pointer lists
    add(obj, nullptr);                // refused by named lists
    add(obj, very_long.c_str());      // cut to the field
    add(obj, "");
    if (s->named()) {
      EXPECT_FALSE(s->find(nullptr, &out));
      EXPECT_FALSE(s->find(very_long.c_str(), &out));
      m.find("\x01no such name", s->namesize());  // the miss leaves both cursors at the end
      s->find("\x01no such name", &out);
    }
    EXPECT_EQ(compare(*s, m, addresses), "");
    add(obj, "after");
    EXPECT_EQ(compare(*s, m, addresses), "");
  }
  for (auto& s : lists) s.reset();
  EXPECT_TRUE(a.balanced());

  trelm::namedobjlist n(4, 4, 8);
  EXPECT_EQ(n.name(nullptr), nullptr);
  EXPECT_EQ(n.find(nullptr), nullptr);
}

}  // namespace
}  // namespace trelm_test
