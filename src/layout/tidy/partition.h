#pragma once
// A union-find over numbered items, for the components of a layered graph.

#include <algorithm>
#include <cstdint>

#include "layout/tidy/large_array.h"

namespace corvinal::tidy {

/// A union-find with path halving, so that no walk recurses; a set is named by its least
/// member.
class Partition {
 public:
  explicit Partition(int32_t n) : parent_(static_cast<size_t>(n)) {
    for (int32_t v = 0; v < n; ++v) parent_[static_cast<size_t>(v)] = v;
  }
  int32_t find(int32_t v) {
    while (parent_[static_cast<size_t>(v)] != v)
      v = parent_[static_cast<size_t>(v)] =
          parent_[static_cast<size_t>(parent_[static_cast<size_t>(v)])];
    return v;
  }
  void unite(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
  }

 private:
  Array<int32_t> parent_;
};

}  // namespace corvinal::tidy
