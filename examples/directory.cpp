// SPDX-License-Identifier: MIT
// A directory host: records read from a file are filed by name in a
// namedreflist, looked up, and walked with their names. Then the same
// lookups at growing sizes: the untyped list's scan by name, the typed
// directory<T>'s hash index, and std::unordered_map.
//
//   trelm_directory [FILE]      (FILE: lines of "name number"; # comments)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace {

struct city {
  std::string name;
  long population;
};

double ns_per_lookup(void (*lookups)(const void*, const std::vector<std::string>&), const void* where,
                     const std::vector<std::string>& keys) {
  const auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  do {
    lookups(where, keys);
    ++rounds;
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20));
  const auto spent = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
  return spent.count() / (static_cast<double>(rounds) * static_cast<double>(keys.size()));
}

volatile std::uintptr_t sink;

void scan(const void* dir, const std::vector<std::string>& keys) {
  auto* d = static_cast<trelm::namedreflist*>(const_cast<void*>(dir));
  for (const std::string& k : keys) sink = reinterpret_cast<std::uintptr_t>(d->find(k.c_str()));
}

void indexed(const void* dir, const std::vector<std::string>& keys) {
  auto* d = static_cast<const trelm::directory<city>*>(dir);
  for (const std::string& k : keys) sink = reinterpret_cast<std::uintptr_t>(d->find(k));
}

// The host has its names as C strings, as the list takes them.
void hash(const void* map, const std::vector<std::string>& keys) {
  auto* m = static_cast<const std::unordered_map<std::string, void*>*>(map);
  for (const std::string& k : keys) sink = reinterpret_cast<std::uintptr_t>(m->find(k.c_str())->second);
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TRELM_EXAMPLE_CITIES;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  std::vector<city> cities;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    city c;
    if (line.empty() || line[0] == '#' || !(fields >> c.name >> c.population)) continue;
    cities.push_back(c);
  }

  // The host keeps its records; the directory files pointers to them.
  trelm::namedreflist dir(8, 16);  // names up to 15 characters
  for (city& c : cities) dir.add(&c, c.name.c_str());
  std::printf("%d cities filed from %s\n", dir.count(), path);

  for (const char* name : {"Quito", "Kyoto", "Atlantis"}) {
    const city* c = static_cast<city*>(dir.find(name));
    std::printf("  find(\"%s\"): %s\n", name, c != nullptr ? std::to_string(c->population).c_str() : "not filed");
  }
  long total = 0;
  char* name = nullptr;
  std::printf("  walking with names:");
  for (void* p = dir.first(&name); name != nullptr; p = dir.next(&name)) {
    std::printf(" %s", name);
    total += static_cast<city*>(p)->population;
  }
  std::printf("\n  %ld thousand people in all\n", total);

  // Lookups of names filed at random places: the untyped list scans the
  // names, directory<T> (typed.h) probes its index of them, and a hash map
  // over the same names does what hash maps do.
  std::printf("lookup cost, ns per hit (namedreflist scan / directory<T> / unordered_map):\n");
  const int sizes[] = {4, 8, 16, 32, 128, 512, 2048, 16384};
  for (int n : sizes) {
    trelm::namedreflist big(64, 16);
    trelm::directory<city> typed(trelm::block_size(64), 16);
    std::unordered_map<std::string, void*> map;
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
      const std::string key = "city" + std::to_string(i * 7919 % 100000);
      big.add(&cities[0], key.c_str());
      if (!typed.add(&cities[0], key)) return 1;
      map.emplace(key, &cities[0]);
      if (n <= 8 || i % (n / 8) == 0) keys.push_back(key);
    }
    std::printf("  %5d names: %8.1f / %5.1f / %5.1f\n", n, ns_per_lookup(scan, &big, keys),
                ns_per_lookup(indexed, &typed, keys), ns_per_lookup(hash, &map, keys));
  }
  std::printf("The untyped lists keep the scan (their layout is the binary interface);\n"
              "a C++17 host files its records in directory<T> and finds them in\n"
              "constant time, with the list's order, names and addresses kept.\n");
  return dir.count() == static_cast<int>(cities.size()) && dir.find("Quito") == &cities[3] ? 0 : 1;
}
