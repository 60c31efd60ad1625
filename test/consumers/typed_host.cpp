// SPDX-License-Identifier: MIT
// A typed host: trelm/typed.h, which needs C++17. Its build links
// trelm::typed alone and sets a lower standard for the project, as a
// compiler whose default is C++14 would; the target must raise it.

#include <cstdio>
#include <string_view>

#include <trelm/typed.h>

namespace {

struct point {
  int x, y;
};

}  // namespace

int main() {
  int failures = 0;
  trelm::values<point> points(trelm::block_size(2));
  for (int i = 0; i < 5; ++i) {
    if (points.add({i, 10 * i}) == nullptr) ++failures;
  }
  int sum = 0;
  for (const point& p : points) sum += p.y;
  const point& third = points[2];
  if (points.size() != 5 || sum != 100 || third.x != 2 || points.get(5) != nullptr) ++failures;

  trelm::directory<point> dir;
  if (!dir.add(&points[0], "origin") || !dir.add(&points[4], "far")) ++failures;
  const auto& view = dir;
  if (view.find("far") != &points[4] || view.find("near") != nullptr) ++failures;
  int named = 0;
  for (auto [name, p] : dir) named += (std::string_view(name) == "origin" && p == &points[0]) ? 1 : 0;
  if (named != 1) ++failures;

  std::printf("typed host (C++%ld): %s\n", __cplusplus / 100 % 100, failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
