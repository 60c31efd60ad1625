// SPDX-License-Identifier: MIT
// A small host: keeps records by value, pointers to them, the records under
// names, and a directory of pointers by name, with blocks from its own
// allocater, and prints what it did.

#include <cstdio>
#include <cstdlib>

#include "trelm/trelm.h"

namespace {

// Hands out blocks from malloc and counts them by what they are for.
class counting_allocater : public trelm::allocater {
 public:
  // Counts each block handed out, so out() shows how many are still held; a null tag is printed as
  // a pointer list.
  void* alloc(int size, const char* tag) override {
    std::printf("  alloc %4d bytes for %s\n", size, tag != nullptr ? tag : "a pointer list");
    ++out_;
    return std::malloc(static_cast<std::size_t>(size));
  }
  void release(void* block) override {
    --out_;
    std::free(block);
  }
  int out() const { return out_; }

 private:
  int out_ = 0;
};

struct city {
  char name[16];
  int population;  // thousands
};

// Two populations exceed 1000 thousand, Quito's 2011 and Perth's 2192, which the reflist below
// picks out.
const city kCities[] = {{"Lisbon", 545}, {"Oslo", 709}, {"Tunis", 638},
                        {"Quito", 2011}, {"Perth", 2192}};

}  // namespace

int main() {
  // The lists live in the inner block, so they are gone before the final count is taken.
  counting_allocater blocks;
  {
    std::printf("objlist: cities by value, 2 per block\n");
    // Two records per block, so the five cities take three blocks.
    trelm::objlist cities(&blocks, sizeof(city), 2);
    for (const city& c : kCities) cities.add(const_cast<city*>(&c));
    // first and next walk the list in order; the loop ends when they return null.
    for (void* e = cities.first(); e != nullptr; e = cities.next()) {
      const city* c = static_cast<city*>(e);
      std::printf("  %-8s %5d\n", c->name, c->population);
    }

    std::printf("reflist: the stored cities over 1,000,000, by pointer\n");
    trelm::reflist big(&blocks, 4);
    for (int i = 0; i < cities.count(); ++i) {
      city* c = static_cast<city*>(cities[i]);
      // Only Quito and Perth pass, so big holds two pointers.
      if (c->population > 1000) big.add(c);
    }
    for (void* p = big.first(); p != nullptr; p = big.next()) {
      std::printf("  %s\n", static_cast<city*>(p)->name);
    }
    // Element 0 was Quito and becomes Lisbon, so this prints Lisbon, Perth.
    big.replace(cities[0], 0);  // overwrites element 0 in place
    std::printf("  after replace(cities[0], 0): %s, %s\n", static_cast<city*>(big[0])->name,
                static_cast<city*>(big[1])->name);

    std::printf("namedobjlist: populations under the city's name\n");
    trelm::namedobjlist byname(&blocks, sizeof(int), 4, 12);
    for (const city& c : kCities) byname.add(const_cast<int*>(&c.population), c.name);
    // Oslo gives 709; Bern was never added, so its find gives null.
    int* oslo = static_cast<int*>(byname.find("Oslo"));
    std::printf("  find(\"Oslo\") = %d, find(\"Bern\") = %s\n", oslo ? *oslo : -1,
                byname.find("Bern") ? "found" : "null");
    char* name = nullptr;
    // Each step also sets name to the current record's name.
    for (void* o = byname.first(&name); o != nullptr; o = byname.next(&name)) {
      std::printf("  %-8s %5d\n", name, *static_cast<int*>(o));
    }

    std::printf("namedreflist: a directory of the stored cities\n");
    trelm::namedreflist dir(&blocks, 8, 8);
    for (int i = 0; i < cities.count(); ++i) {
      // Files pointers to the records inside cities, so find returns one of those addresses.
      dir.add(cities[i], static_cast<city*>(cities[i])->name);
    }
    city* perth = static_cast<city*>(dir.find("Perth"));
    std::printf("  find(\"Perth\") -> %s, %d entries\n", perth ? perth->name : "null", dir.count());

    std::printf("%d blocks in use; the lists give them back as they go\n", blocks.out());
  }
  std::printf("%d blocks in use after the lists are gone\n", blocks.out());
  // Exit status 0 only if every block allocated was released.
  return blocks.out() == 0 ? 0 : 1;
}
