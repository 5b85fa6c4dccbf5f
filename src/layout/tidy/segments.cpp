#include "layout/tidy/segments.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "layout/tidy/large_array.h"
#include "layout/tidy/partition.h"

// The layout of large graphs after Eiglsperger, Siebenhaller and Kaufmann: the inner part of
// a long edge is one element of the order, present on every level it crosses, with one place
// among the other elements that does not change from level to level.  An element is a
// vertex, or a segment (its top and bottom vertex together).  All elements stand in one
// list, and the order of a level is the order of its elements in that list; a sweep moves
// the elements that begin on a level (down) or end there (up) to the median place of their
// neighbours, so that a level costs its own vertices and segment ends, not the segments
// passing through it, and segments never cross each other.  The places on the level just
// ordered come from a tree of its elements, segments passing through it among them.
//
// The coordinates are those of Brandes and Koepf, a segment being one block: vertical
// alignment with the median neighbours where no segment and no earlier alignment is in the
// way, then every block as far as its left neighbours allow (a longest path over the
// neighbour pairs of the levels), the four alignments averaged.  Two elements are
// neighbours on a level only where one of them begins or the one between them ends, so
// those pairs, a few per element, are found by one walk down the levels with the elements
// of the current level in a set of bits.

namespace corvinal::tidy {
namespace {

/// The members of a word of bits, without a call (the build assumes no instruction for it).
inline int32_t bits_in(uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555u;
  word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int32_t>((word * 0x0101010101010101u) >> 56);
}

/// A set of places below a bound, with the count of members below a place: a bit per place,
/// and the counts of the words of bits in a tree of sums, small enough to stay in the cache
/// when the places run to hundreds of thousands.
class PlaceCounter {
 public:
  explicit PlaceCounter(int32_t bound)
      : bits_(static_cast<size_t>(bound) / 64 + 1, 0), words_(bits_.size() + 1, 0) {}
  void insert(int32_t place) {
    const auto p = static_cast<size_t>(place);
    bits_[p / 64] |= uint64_t{1} << (p % 64);
    add_to_word(p / 64, 1);
  }
  void erase(int32_t place) {
    const auto p = static_cast<size_t>(place);
    bits_[p / 64] &= ~(uint64_t{1} << (p % 64));
    add_to_word(p / 64, -1);
  }
  /// How many members lie below `place`.
  int32_t below(int32_t place) const {
    const auto p = static_cast<size_t>(place);
    int32_t sum = bits_in(bits_[p / 64] & ((uint64_t{1} << (p % 64)) - 1));
    for (size_t i = p / 64; i > 0; i -= i & (~i + 1)) sum += words_[i];
    return sum;
  }

 private:
  void add_to_word(size_t word, int32_t delta) {
    for (size_t i = word + 1; i < words_.size(); i += i & (~i + 1)) words_[i] += delta;
  }

  Array<uint64_t> bits_;
  Array<int32_t> words_;
};

/// The pairs i < j of `values` with values[i] > values[j], the values left sorted; `spare`
/// is working room.
int64_t count_inversions(std::vector<uint32_t>& values, std::vector<uint32_t>& spare) {
  const size_t n = values.size();
  int64_t count = 0;
  // Runs of a few by insertion, then merges of neighbouring runs.
  constexpr size_t kRun = 16;
  for (size_t begin = 0; begin < n; begin += kRun) {
    const size_t end = std::min(n, begin + kRun);
    for (size_t j = begin + 1; j < end; ++j) {
      const uint32_t value = values[j];
      size_t i = j;
      for (; i > begin && values[i - 1] > value; --i) values[i] = values[i - 1];
      values[i] = value;
      count += static_cast<int64_t>(j - i);
    }
  }
  if (n <= kRun) return count;
  spare.resize(n);
  uint32_t* from = values.data();
  uint32_t* to = spare.data();
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t begin = 0; begin < n; begin += 2 * width) {
      const size_t middle = std::min(n, begin + width), end = std::min(n, begin + 2 * width);
      size_t i = begin, j = middle, k = begin;
      while (i < middle && j < end) {
        if (from[j] < from[i]) {
          count += static_cast<int64_t>(middle - i);
          to[k++] = from[j++];
        } else {
          to[k++] = from[i++];
        }
      }
      while (i < middle) to[k++] = from[i++];
      while (j < end) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != values.data()) std::copy(from, from + n, values.data());
  return count;
}

/// A set of numbers below a bound, with the next and the previous member of a number, as
/// words of bits and words of the words that are not empty, up to one word.
class NumberSet {
 public:
  explicit NumberSet(int32_t bound) {
    size_t words = (static_cast<size_t>(bound) + 63) / 64;
    do {
      bits_.emplace_back(std::max<size_t>(words, 1), 0);
      words = (words + 63) / 64;
    } while (bits_.back().size() > 1);
  }
  void insert(int32_t n) {
    auto i = static_cast<uint64_t>(n);
    for (auto& level : bits_) {
      level[i / 64] |= uint64_t{1} << (i % 64);
      i /= 64;
    }
  }
  void erase(int32_t n) {
    auto i = static_cast<uint64_t>(n);
    for (auto& level : bits_) {
      level[i / 64] &= ~(uint64_t{1} << (i % 64));
      if (level[i / 64] != 0) break;
      i /= 64;
    }
  }
  /// The least member above n, or -1.
  int32_t next(int32_t n) const {
    auto i = static_cast<uint64_t>(n);
    size_t depth = 0;
    for (;; ++depth) {
      if (depth == bits_.size()) return -1;
      const uint64_t bit = i % 64;
      const uint64_t word = bit == 63 ? 0 : bits_[depth][i / 64] & (~uint64_t{0} << (bit + 1));
      if (word != 0) {
        i = (i / 64) * 64 + static_cast<uint64_t>(std::countr_zero(word));
        break;
      }
      i /= 64;
    }
    while (depth-- > 0) i = i * 64 + static_cast<uint64_t>(std::countr_zero(bits_[depth][i]));
    return static_cast<int32_t>(i);
  }
  /// The largest member below n, or -1.
  int32_t previous(int32_t n) const {
    auto i = static_cast<uint64_t>(n);
    size_t depth = 0;
    for (;; ++depth) {
      if (depth == bits_.size()) return -1;
      const uint64_t bit = i % 64;
      const uint64_t word = bits_[depth][i / 64] & ((uint64_t{1} << bit) - 1);
      if (word != 0) {
        i = (i / 64) * 64 + 63 - static_cast<uint64_t>(std::countl_zero(word));
        break;
      }
      i /= 64;
    }
    while (depth-- > 0) i = i * 64 + 63 - static_cast<uint64_t>(std::countl_zero(bits_[depth][i]));
    return static_cast<int32_t>(i);
  }

 private:
  std::vector<Array<uint64_t>> bits_;
};

/// The order of all elements as one list, in which elements move next to others and any two
/// compare in constant time by their labels, which grow along the list.  When there is no
/// room for new labels after an element, the labels of the smallest aligned range of labels
/// around it that is sparse enough are spread out evenly (Bender, Cole, Demaine,
/// Farach-Colton and Zito): a range of 2^i labels may hold (4/3)^i elements.  Whoever keeps
/// copies of labels hears of every new one through the `relabel(element, label)` given to
/// insert_after.
class Sequence {
 public:
  explicit Sequence(const Array<int32_t>& order) : link_(order.size()) {
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      link_[at(order[i])].next = order[i + 1];
      link_[at(order[i + 1])].previous = order[i];
    }
    if (!order.empty()) first_ = order.front();
    spread(first_, static_cast<int64_t>(order.size()), 0, kTop, [](int32_t, uint64_t) {});
  }
  uint64_t label(int32_t e) const { return link_[at(e)].label; }
  int32_t previous(int32_t e) const { return link_[at(e)].previous; }
  /// Takes e out of the list.
  void remove(int32_t e) {
    Link& link = link_[at(e)];
    const int32_t p = link.previous, n = link.next;
    if (p >= 0)
      link_[at(p)].next = n;
    else
      first_ = n;
    if (n >= 0) link_[at(n)].previous = p;
    link.previous = link.next = -1;
  }
  /// Puts the elements of `group`, none in the list, right after `anchor`, in their order.
  template <class Relabel>
  void insert_after(int32_t anchor, const std::vector<int32_t>& group, const Relabel& relabel) {
    int32_t at_end = anchor;
    for (int32_t e : group) {
      const int32_t n = link_[at(at_end)].next;
      link_[at(at_end)].next = e;
      link_[at(e)].previous = at_end;
      link_[at(e)].next = n;
      if (n >= 0) link_[at(n)].previous = e;
      at_end = e;
    }
    const uint64_t low = link_[at(anchor)].label;
    const int32_t after = link_[at(at_end)].next;
    const uint64_t high = after >= 0 ? link_[at(after)].label : kTop;
    const auto k = static_cast<uint64_t>(group.size());
    if (high - low > k + 1) {
      const uint64_t step = (high - low) / (k + 1);
      for (size_t j = 0; j < group.size(); ++j) {
        link_[at(group[j])].label = low + step * (j + 1);
        relabel(group[j], low + step * (j + 1));
      }
      return;
    }
    // The smallest aligned range around the anchor's label that holds its elements
    // sparsely enough; the new elements lie within it, right after the anchor.
    // Each range holds the one before, so the walks out to its ends go on from there.
    double room = 1;
    int32_t begin = anchor, past = after;
    int64_t count = 1 + static_cast<int64_t>(k);
    for (int bits = 1; bits <= kBits; ++bits) {
      room *= 4.0 / 3.0;
      const uint64_t size = bits == kBits ? kTop : uint64_t{1} << bits;
      const uint64_t base = bits == kBits ? 0 : low & ~(size - 1);
      while (link_[at(begin)].previous >= 0 && link_[at(link_[at(begin)].previous)].label >= base) {
        begin = link_[at(begin)].previous;
        ++count;
      }
      for (; past >= 0 && link_[at(past)].label - base < size; past = link_[at(past)].next) ++count;
      if (bits == kBits ||
          (static_cast<double>(count) <= room && static_cast<uint64_t>(count) < size)) {
        spread(begin, count, base, size, relabel);
        return;
      }
    }
  }
  /// The elements in their order, the first one left out when `headless`.
  Array<int32_t> order(bool headless = false) const {
    Array<int32_t> out;
    out.reserve(link_.size());
    int32_t e = first_;
    if (headless && e >= 0) e = link_[at(e)].next;
    for (; e >= 0; e = link_[at(e)].next) out.push_back(e);
    return out;
  }

 private:
  struct Link {
    uint64_t label = 0;
    int32_t next = -1, previous = -1;
  };
  static constexpr int kBits = 62;
  static constexpr uint64_t kTop = uint64_t{1} << kBits;  // labels lie below
  static size_t at(int32_t e) { return static_cast<size_t>(e); }
  /// Labels `count` elements from `begin` on evenly within [base, base + size).
  template <class Relabel>
  void spread(int32_t begin, int64_t count, uint64_t base, uint64_t size, const Relabel& relabel) {
    const uint64_t step = size / (static_cast<uint64_t>(count) + 1);
    int32_t e = begin;
    for (int64_t j = 0; j < count; ++j, e = link_[at(e)].next) {
      link_[at(e)].label = base + step * static_cast<uint64_t>(j + 1);
      relabel(e, link_[at(e)].label);
    }
  }

  Array<Link> link_;
  int32_t first_ = -1;
};

/// The elements present on one level, in the order of a Sequence, with the place of an
/// element among them and the element at a place, each in log time: a tree of random
/// heights (fixed by the element's number, so runs repeat), ordered by the labels, of which
/// it keeps a copy for every element (set_key), so that a walk down reads one node a step.
class LevelSet {
 public:
  explicit LevelSet(int32_t count) : node_(static_cast<size_t>(count)) {
    for (int32_t e = 0; e < count; ++e) {
      uint64_t z = static_cast<uint64_t>(e) + 0x9e3779b97f4a7c15u;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      node_[at(e)].height = static_cast<uint32_t>(z ^ (z >> 31));
    }
  }
  int32_t size() const { return size_of(root_); }
  void clear() { root_ = -1; }
  /// Records the label of e, present or not.
  void set_key(int32_t e, uint64_t key) { node_[at(e)].key = key; }
  void insert(int32_t e) {
    Node& n = node_[at(e)];
    n.left = n.right = -1;
    n.size = 1;
    n.left_size = 0;
    // Down to the first node of lower height, which e takes the place of.
    int32_t* link = &root_;
    while (*link >= 0 && node_[at(*link)].height >= n.height) {
      Node& t = node_[at(*link)];
      ++t.size;
      if (n.key < t.key) {
        ++t.left_size;
        link = &t.left;
      } else {
        link = &t.right;
      }
    }
    split(*link, n.key, n.left, n.right);
    resize(e);
    *link = e;
  }
  void erase(int32_t e) {
    const uint64_t key = node_[at(e)].key;
    int32_t* link = &root_;
    while (*link != e) {
      Node& t = node_[at(*link)];
      --t.size;
      if (key < t.key) {
        --t.left_size;
        link = &t.left;
      } else {
        link = &t.right;
      }
    }
    *link = join(node_[at(e)].left, node_[at(e)].right);
  }
  /// How many elements stand before e, which is present.
  int32_t place(int32_t e) const {
    const Node& n = node_[at(e)];
    return below(n.key) + n.left_size;
  }
  /// How many elements have a label below `key`, when no element with it is present; with
  /// one, how many stand before it, less those in its left subtree.
  int32_t below(uint64_t key) const {
    int32_t before = 0, t = root_;
    while (t >= 0) {
      const Node& n = node_[at(t)];
      if (key < n.key) {
        t = n.left;
      } else if (key == n.key) {
        return before;
      } else {
        before += n.left_size + 1;
        t = n.right;
      }
    }
    return before;
  }
  /// The element at place k, below size().
  int32_t at_place(int32_t k) const {
    int32_t t = root_;
    for (;;) {
      const Node& n = node_[at(t)];
      if (k < n.left_size) {
        t = n.left;
      } else if (k == n.left_size) {
        return t;
      } else {
        k -= n.left_size + 1;
        t = n.right;
      }
    }
  }

 private:
  struct Node {
    uint64_t key = 0;
    int32_t left = -1, right = -1, size = 0, left_size = 0;
    uint32_t height = 0;
  };
  static size_t at(int32_t e) { return static_cast<size_t>(e); }
  int32_t size_of(int32_t t) const { return t < 0 ? 0 : node_[at(t)].size; }
  void resize(int32_t t) {
    Node& n = node_[at(t)];
    n.left_size = size_of(n.left);
    n.size = n.left_size + size_of(n.right) + 1;
  }
  /// Splits t into those below key and the others; the nodes passed are sized again
  /// from the bottom up.
  void split(int32_t t, uint64_t key, int32_t& below, int32_t& rest) {
    int32_t* low = &below;
    int32_t* high = &rest;
    path_.clear();
    while (t >= 0) {
      path_.push_back(t);
      Node& n = node_[at(t)];
      if (n.key < key) {
        *low = t;
        low = &n.right;
        t = n.right;
      } else {
        *high = t;
        high = &n.left;
        t = n.left;
      }
    }
    *low = *high = -1;
    for (size_t i = path_.size(); i-- > 0;) resize(path_[i]);
  }
  /// The tree of a and b, every element of a before every one of b.
  int32_t join(int32_t a, int32_t b) {
    int32_t joined = -1;
    int32_t* link = &joined;
    path_.clear();
    while (a >= 0 && b >= 0) {
      if (node_[at(a)].height > node_[at(b)].height) {
        *link = a;
        path_.push_back(a);
        link = &node_[at(a)].right;
        a = *link;
      } else {
        *link = b;
        path_.push_back(b);
        link = &node_[at(b)].left;
        b = *link;
      }
    }
    *link = a >= 0 ? a : b;
    for (size_t i = path_.size(); i-- > 0;) resize(path_[i]);
    return joined;
  }

  Array<Node> node_;
  int32_t root_ = -1;
  std::vector<int32_t> path_;  // the nodes a split or a join passed
};

/// The elements present on the level a sweep has fixed: those that span several levels in
/// a LevelSet, and those of this one level alone in a list by label, so that the many
/// elements that stand on one level only never go in and out of the tree.  A level with
/// many elements that keep their place puts its own in the tree too: those go in one by
/// one, and the list would shift for every one.
class FixedLevel {
 public:
  FixedLevel(LevelSet& spanning, const Sequence& sequence)
      : spanning_(spanning), sequence_(sequence) {}
  void clear() {
    spanning_.clear();
    own_.clear();
    own_in_tree_ = false;
    own_places_.clear();
  }
  int32_t size() const { return spanning_.size() + static_cast<int32_t>(own_.size()); }
  /// Whether the elements of this level alone go in the tree, from now until the next
  /// level's turn.
  bool own_in_tree() const { return own_in_tree_; }
  void put_own_in_tree(bool in_tree) { own_in_tree_ = in_tree; }
  void insert(int32_t e, bool single) {
    own_places_.clear();
    if (single && !own_in_tree_)
      own_.insert(own_.begin() + own_below(sequence_.label(e)), e);
    else
      spanning_.insert(e);
  }
  /// Puts many in at once: those of this level alone are ordered once.
  void insert_all(const int32_t* first, const int32_t* last, const std::vector<uint8_t>& single) {
    own_places_.clear();
    const size_t before = own_.size();
    for (const int32_t* e = first; e != last; ++e) {
      if (single[static_cast<size_t>(e - first)] && !own_in_tree_)
        own_.push_back(*e);
      else
        spanning_.insert(*e);
    }
    if (own_.size() == before) return;
    std::sort(own_.begin(), own_.end(),
              [&](int32_t a, int32_t b) { return sequence_.label(a) < sequence_.label(b); });
  }
  /// Takes out one in the tree.
  void erase(int32_t e) {
    own_places_.clear();
    spanning_.erase(e);
  }
  /// Takes out those of the list.
  void clear_own() {
    own_places_.clear();
    own_.clear();
  }
  /// Notes the places of those in the list, for the places asked until the next change.
  void remember_places() {
    if (!own_places_.empty() || own_.empty()) return;
    for (size_t j = 0; j < own_.size(); ++j)
      own_places_.push_back(spanning_.below(sequence_.label(own_[j])) + static_cast<int32_t>(j));
  }
  /// How many elements have a label below `key`, which no element has.
  int32_t below(uint64_t key) const { return spanning_.below(key) + own_below(key); }
  /// How many elements stand before e, which is present.
  int32_t place(int32_t e, bool single) const {
    const uint64_t key = sequence_.label(e);
    if (single && !own_in_tree_) {
      const int32_t j = own_below(key);
      return own_places_.empty() ? spanning_.below(key) + j : own_places_[static_cast<size_t>(j)];
    }
    return spanning_.place(e) + own_below(key);
  }
  /// The element at place k, below size().
  int32_t at_place(int32_t k) const {
    if (!own_places_.empty()) {
      const auto j = std::lower_bound(own_places_.begin(), own_places_.end(), k);
      if (j != own_places_.end() && *j == k)
        return own_[static_cast<size_t>(j - own_places_.begin())];
      return spanning_.at_place(k - static_cast<int32_t>(j - own_places_.begin()));
    }
    // The count of those of this level alone before place k, by halving.
    size_t low = 0, high = own_.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      const int32_t place =
          spanning_.below(sequence_.label(own_[middle])) + static_cast<int32_t>(middle);
      if (place == k) return own_[middle];
      if (place < k)
        low = middle + 1;
      else
        high = middle;
    }
    return spanning_.at_place(k - static_cast<int32_t>(low));
  }

 private:
  int32_t own_below(uint64_t key) const {
    size_t low = 0, high = own_.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (sequence_.label(own_[middle]) < key)
        low = middle + 1;
      else
        high = middle;
    }
    return static_cast<int32_t>(low);
  }

  LevelSet& spanning_;
  const Sequence& sequence_;
  std::vector<int32_t> own_;  // by label
  bool own_in_tree_ = false;
  std::vector<int32_t> own_places_;  // when remembered, of every one in own_
};

/// Rows of element numbers, by some number of the element (its level, or itself).
struct Rows {
  Array<int32_t> begin;
  Array<int32_t> item;
  int32_t size(int32_t row) const {
    return begin[static_cast<size_t>(row) + 1] - begin[static_cast<size_t>(row)];
  }
  const int32_t* first(int32_t row) const { return item.data() + begin[static_cast<size_t>(row)]; }
  const int32_t* last(int32_t row) const {
    return item.data() + begin[static_cast<size_t>(row) + 1];
  }
};

/// Rows of `count` from (row, item) pairs, each row in the order the pairs come.
template <class Each>
Rows make_rows(int32_t count, Each&& each) {
  Rows rows;
  rows.begin.assign(static_cast<size_t>(count) + 2, 0);
  each([&](int32_t row, int32_t) { ++rows.begin[static_cast<size_t>(row) + 2]; });
  for (size_t r = 2; r < rows.begin.size(); ++r) rows.begin[r] += rows.begin[r - 1];
  rows.item.resize(static_cast<size_t>(rows.begin.back()));
  each([&](int32_t row, int32_t item) {
    rows.item[static_cast<size_t>(rows.begin[static_cast<size_t>(row) + 1]++)] = item;
  });
  rows.begin.pop_back();
  return rows;
}

/// Graphs whose sweeps would take more steps through the level trees than this per vertex
/// and edge (about where the levels grow some hundred thousand elements wide) get the
/// cheaper sweeps without the trees: there the trees cost several times the rest of the
/// layout.
constexpr double kMostSweepWork = 18;
/// Sweeps at most, down and up in turn: each one costs about what all the other steps of
/// the layout cost together.
constexpr int kSweeps = 3;
/// A sweep that takes fewer than one in this many crossings away is the last.
constexpr int64_t kLeastGain = 50;

class SegmentLayout {
 public:
  SegmentLayout(const LayeredGraph& graph, const std::vector<double>& start_x, double gap);
  void order();
  std::vector<double> place();
  int64_t crossings() const {
    return count_crossings([](int32_t e) { return e; });
  }

 private:
  size_t at(int32_t e) const { return static_cast<size_t>(e); }
  void find_components();
  void sweep(Sequence& sequence, bool downward);
  double sweep_work() const;
  void order_next_to_medians(Array<int32_t> start);
  /// The crossings of the order in which element e stands at place(e).
  template <class Place>
  int64_t count_crossings(const Place& place) const;
  /// Returns the new number of every element, by its old number.
  Array<int32_t> renumber(const Array<int32_t>& order);
  void find_neighbour_pairs();
  /// The x of every element under one alignment (see coordinates.h), not yet shifted.
  /// The x of an element is then its block's, read through root_ and block_x_.
  void align_and_compact(bool downward, bool leftward);
  void compact(bool leftward, const Array<int32_t>& root, bool& acyclic);

  const LayeredGraph& graph_;
  double gap_;
  int32_t count_ = 0;  // elements
  int32_t levels_ = 0;
  Array<int32_t> of_vertex_;
  Array<int32_t> top_, bottom_;
  Array<double> room_;
  Rows up_, down_;            // neighbours of every element above its top, below its bottom
  Rows by_top_, by_bottom_;   // the elements by the level they begin and end on
  Array<int32_t> component_;  // rank of every element's component
  Array<double> key_;         // the default placement's x, for the start order
  Array<std::pair<int32_t, int32_t>> pairs_;  // neighbours on some level, left first
  // The compaction's working arrays, kept from one alignment to the next.
  Array<int32_t> after_begin_, after_, waiting_, ready_, root_;
  Array<double> block_x_;
  LevelSet level_set_{0};
  int32_t sentinel_ = 0;  // heads the order while it is made
  std::vector<uint64_t> level_labels_;
};

SegmentLayout::SegmentLayout(const LayeredGraph& graph, const std::vector<double>& start_x,
                             double gap)
    : graph_(graph), gap_(gap), levels_(graph.level_count) {
  const auto n = static_cast<size_t>(graph.size());
  of_vertex_.assign(n, -1);
  // A segment's bottom vertex is its top's element; every other vertex is one.
  Array<uint8_t> is_bottom(n, 0);
  for (const auto& [top, bottom] : graph.segments) is_bottom[static_cast<size_t>(bottom)] = 1;
  for (size_t v = 0; v < n; ++v)
    if (!is_bottom[v]) of_vertex_[v] = count_++;
  release(is_bottom);
  const auto m = static_cast<size_t>(count_);
  top_.resize(m);
  bottom_.resize(m);
  room_.assign(m, 0);
  key_.resize(m);
  for (size_t v = 0; v < n; ++v) {
    const int32_t e = of_vertex_[v];
    if (e < 0) continue;
    top_[at(e)] = bottom_[at(e)] = graph.level[v];
    key_[at(e)] = start_x[v];
    if (v < graph.half_width.size()) room_[at(e)] = graph.half_width[v];
  }
  for (const auto& [top, bottom] : graph.segments) {
    const int32_t e = of_vertex_[static_cast<size_t>(top)];
    of_vertex_[static_cast<size_t>(bottom)] = e;
    bottom_[at(e)] = graph.level[static_cast<size_t>(bottom)];
    if (static_cast<size_t>(bottom) < graph.half_width.size())
      room_[at(e)] = std::max(room_[at(e)], graph.half_width[static_cast<size_t>(bottom)]);
  }
  up_ = make_rows(count_, [&](auto&& add) {
    for (const auto& [a, b] : graph.edges)
      add(of_vertex_[static_cast<size_t>(b)], of_vertex_[static_cast<size_t>(a)]);
  });
  down_ = make_rows(count_, [&](auto&& add) {
    for (const auto& [a, b] : graph.edges)
      add(of_vertex_[static_cast<size_t>(a)], of_vertex_[static_cast<size_t>(b)]);
  });
  by_top_ = make_rows(levels_, [&](auto&& add) {
    for (int32_t e = 0; e < count_; ++e) add(top_[at(e)], e);
  });
  by_bottom_ = make_rows(levels_, [&](auto&& add) {
    for (int32_t e = 0; e < count_; ++e) add(bottom_[at(e)], e);
  });
  find_components();
}

/// Components ranked by their first element, levels top to bottom, each by start key.
void SegmentLayout::find_components() {
  Partition partition(count_);
  for (const auto& [a, b] : graph_.edges)
    partition.unite(of_vertex_[static_cast<size_t>(a)], of_vertex_[static_cast<size_t>(b)]);
  for (const auto& [a, b] : graph_.flat_edges)
    partition.unite(of_vertex_[static_cast<size_t>(a)], of_vertex_[static_cast<size_t>(b)]);
  // The first element of every component: on its top level, the least key there.
  Array<int32_t> first(at(count_), -1);
  auto earlier = [&](int32_t a, int32_t b) {
    if (top_[at(a)] != top_[at(b)]) return top_[at(a)] < top_[at(b)];
    if (key_[at(a)] != key_[at(b)]) return key_[at(a)] < key_[at(b)];
    return a < b;
  };
  Array<int32_t> roots;
  for (int32_t e = 0; e < count_; ++e) {
    const int32_t root = partition.find(e);
    int32_t& f = first[at(root)];
    if (f < 0) roots.push_back(root);
    if (f < 0 || earlier(e, f)) f = e;
  }
  std::sort(roots.begin(), roots.end(),
            [&](int32_t a, int32_t b) { return earlier(first[at(a)], first[at(b)]); });
  Array<int32_t> rank_of_root(at(count_), -1);
  for (size_t r = 0; r < roots.size(); ++r) rank_of_root[at(roots[r])] = static_cast<int32_t>(r);
  component_.resize(at(count_));
  for (int32_t e = 0; e < count_; ++e) component_[at(e)] = rank_of_root[at(partition.find(e))];
}

void SegmentLayout::order() {
  // The start: by component, then by the default placement's x.
  Array<int32_t> start(at(count_));
  {
    // Sorted by digits, the last first, each pass keeping the order of the one before:
    // the component, then the key as a number whose bits order as the keys do, then the
    // element.
    struct Keyed {
      uint64_t key;
      uint32_t component;
      int32_t element;
    };
    Array<Keyed> keyed(at(count_)), spare(at(count_));
    for (int32_t e = 0; e < count_; ++e) {
      const double key = key_[at(e)] == 0 ? 0.0 : key_[at(e)];  // -0 as 0
      const auto bits = std::bit_cast<uint64_t>(key);
      keyed[at(e)] = {bits >> 63 != 0 ? ~bits : bits | uint64_t{1} << 63,
                      static_cast<uint32_t>(component_[at(e)]), e};
    }
    release(key_);
    constexpr int kDigit = 11;
    constexpr uint64_t kMask = (uint64_t{1} << kDigit) - 1;
    std::vector<int32_t> count(size_t{1} << kDigit);
    auto pass = [&](auto&& digit) {
      std::fill(count.begin(), count.end(), 0);
      for (const Keyed& k : keyed) ++count[digit(k)];
      if (count[digit(keyed[0])] == count_) return;  // one digit throughout
      int32_t sum = 0;
      for (int32_t& c : count) sum += std::exchange(c, sum);
      for (const Keyed& k : keyed) spare[at(count[digit(k)]++)] = k;
      keyed.swap(spare);
    };
    for (int shift = 0; shift < 64; shift += kDigit)
      pass([&](const Keyed& k) { return static_cast<size_t>((k.key >> shift) & kMask); });
    for (int shift = 0; shift < 32; shift += kDigit)
      pass([&](const Keyed& k) { return static_cast<size_t>((k.component >> shift) & kMask); });
    for (int32_t i = 0; i < count_; ++i) start[at(i)] = keyed[at(i)].element;
  }
  if (sweep_work() >
      kMostSweepWork * (static_cast<double>(count_) + static_cast<double>(graph_.edges.size()))) {
    order_next_to_medians(std::move(start));
    return;
  }
  {
    // Numbered level by level, in the start order within each, the elements the sweeps
    // visit together lie together in memory.
    Array<int32_t> by_level(at(count_));
    Array<int32_t> next(at(levels_) + 1, 0);
    for (int32_t e = 0; e < count_; ++e) ++next[at(top_[at(e)]) + 1];
    for (size_t l = 1; l < next.size(); ++l) next[l] += next[l - 1];
    for (int32_t e : start) by_level[at(next[at(top_[at(e)])]++)] = e;
    release(next);
    const Array<int32_t> number = renumber(by_level);
    for (int32_t& e : start) e = number[at(e)];
  }
  level_set_ = LevelSet(count_ + 1);  // the sentinel's label too
  // Sweeps down and up in turn until two in a row bring no gain or one brings little; the
  // best order seen wins, the start order among them.
  // A sentinel heads the list, so that every element has one before it.
  sentinel_ = count_;
  Sequence sequence([&] {
    Array<int32_t> headed(at(count_) + 1);
    headed[0] = sentinel_;
    std::copy(start.begin(), start.end(), headed.begin() + 1);
    return headed;
  }());
  for (int32_t e = 0; e <= count_; ++e) level_set_.set_key(e, sequence.label(e));
  Array<int32_t> place(at(count_));
  auto count_order = [&](const Array<int32_t>& order) {
    for (int32_t i = 0; i < count_; ++i) place[at(order[at(i)])] = i;
    return count_crossings([&](int32_t e) { return place[at(e)]; });
  };
  Array<int32_t> best = std::move(start);
  int64_t fewest = count_order(best);
  int idle = 0;
  for (int k = 0; k < kSweeps && idle < 2 && fewest > 0; ++k) {
    sweep(sequence, k % 2 == 0);
    Array<int32_t> order = sequence.order(true);
    const int64_t crossings = count_order(order);
    if (crossings >= fewest) {
      ++idle;
      continue;
    }
    // A sweep that gains little leaves little for the next ones.
    const bool last = crossings > fewest - fewest / kLeastGain;
    idle = 0;
    fewest = crossings;
    best.swap(order);
    if (last) break;
  }
  release(place);
  level_set_ = LevelSet(0);
  release(component_);
  renumber(best);
}

/// About the steps through the level trees that a sweep takes: every element in and out
/// of its levels' trees, and every neighbour's place, each as deep as its level is wide.
double SegmentLayout::sweep_work() const {
  Array<int32_t> change(at(levels_) + 1, 0);
  for (int32_t e = 0; e < count_; ++e) {
    ++change[at(top_[at(e)])];
    --change[at(bottom_[at(e)]) + 1];
  }
  double work = 0;
  int64_t width = 0;
  for (int32_t l = 0; l < levels_; ++l) {
    width += change[at(l)];
    int64_t steps = by_top_.size(l) + by_bottom_.size(l);
    for (const int32_t* e = by_top_.first(l); e != by_top_.last(l); ++e) steps += up_.size(*e);
    work += static_cast<double>(steps) * std::log2(static_cast<double>(width) + 2);
  }
  return work;
}

/// Without the trees: one sweep down and one up, every element that moves going right after
/// one of its neighbours, the median one or the left of the middle two.
void SegmentLayout::order_next_to_medians(Array<int32_t> start) {
  Array<int32_t> order;
  {
    Sequence sequence(start);
    release(start);
    // Down, the elements that begin on a level move next to the median of their neighbours
    // above, which are in place for this sweep; up, those that end on a level next to the
    // median of their neighbours below.  Next to: right after the median of an odd number,
    // right after the left one of the two middle ones of an even number, so between the two;
    // those that move next to one element keep the order they had.  An element without such
    // neighbours keeps its place.  The elements of a level pass every other element of the
    // level with their median, so segments keep their order among each other everywhere.
    struct Move {
      int32_t anchor;
      uint64_t place;
      int32_t element;
    };
    std::vector<Move> moves;
    std::vector<std::pair<uint64_t, int32_t>> near;  // label and element of the neighbours
    std::vector<int32_t> group;
    auto sweep = [&](const Rows& begins, const Rows& neighbours, int32_t l) {
      moves.clear();
      for (const int32_t* e = begins.first(l); e != begins.last(l); ++e) {
        const int32_t d = neighbours.size(*e);
        if (d == 0) continue;
        int32_t anchor = *neighbours.first(*e);
        if (d == 2) {
          const int32_t other = neighbours.first(*e)[1];
          if (sequence.label(other) < sequence.label(anchor)) anchor = other;
        } else if (d > 2) {
          near.clear();
          for (const int32_t* u = neighbours.first(*e); u != neighbours.last(*e); ++u)
            near.emplace_back(sequence.label(*u), *u);
          const auto middle = near.begin() + (d - 1) / 2;
          std::nth_element(near.begin(), middle, near.end());
          anchor = middle->second;
        }
        moves.push_back({anchor, sequence.label(*e), *e});
      }
      std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
        return a.anchor != b.anchor ? a.anchor < b.anchor : a.place < b.place;
      });
      for (const Move& move : moves) sequence.remove(move.element);
      for (size_t k = 0; k < moves.size();) {
        group.clear();
        const int32_t anchor = moves[k].anchor;
        for (; k < moves.size() && moves[k].anchor == anchor; ++k)
          group.push_back(moves[k].element);
        sequence.insert_after(anchor, group, [](int32_t, uint64_t) {});
      }
    };
    for (int32_t l = 1; l < levels_; ++l) sweep(by_top_, up_, l);
    for (int32_t l = levels_ - 2; l >= 0; --l) sweep(by_bottom_, down_, l);
    release(component_);
    order = sequence.order();
  }
  // The list is given back before the renumbering makes its copies.
  renumber(order);
}

/// Down, the elements that begin on a level move to the median place of their neighbours
/// above, which are in place for this sweep; up, those that end on a level to the median
/// of their neighbours below.  A place counts every element of the fixed level, segments
/// crossing it too; the median of an even number is weighted towards the middle pair's
/// closer side as in the ordering of small graphs.  An element moves right after the
/// element of the fixed level at the place its median rounds down to, so it passes every
/// segment of its level with a lower place and none with a higher one; those that move
/// next to one element stand by their median, ties in the order they had.  An element
/// without such neighbours keeps its place among the elements of its level (as many before
/// it as before the sweep), within its component.  Segments keep their order among each
/// other.
void SegmentLayout::sweep(Sequence& sequence, bool downward) {
  const Rows& begins = downward ? by_top_ : by_bottom_;
  const Rows& ends = downward ? by_bottom_ : by_top_;
  const Rows& neighbours = downward ? up_ : down_;
  FixedLevel fixed(level_set_, sequence);
  auto relabel = [&](int32_t e, uint64_t label) { level_set_.set_key(e, label); };
  auto single = [&](int32_t e) { return top_[at(e)] == bottom_[at(e)]; };
  // Levels with more elements than this that keep their place put their own in the tree.
  constexpr size_t kFewStays = 8;
  std::vector<int32_t> moved;
  std::vector<uint8_t> moved_single;
  fixed.clear();
  const int32_t first = downward ? 0 : levels_ - 1;
  for (const int32_t* e = begins.first(first); e != begins.last(first); ++e)
    moved_single.push_back(single(*e) ? 1 : 0);
  fixed.insert_all(begins.first(first), begins.last(first), moved_single);
  // Where an element moves: right after `anchor`, the element at the place its median
  // rounds down to, by the part of the median past that place.  The order of the medians
  // is that of the anchors' labels, then of those parts, and a median that is the place of
  // a neighbour (of an odd number of them) names its anchor without asking the tree.
  struct Move {
    uint64_t anchor_label;
    double fraction;
    uint64_t place;
    int32_t element;
    int32_t anchor;
  };
  std::vector<Move> moves;
  std::vector<std::pair<int32_t, int32_t>> stays;  // place on the level, element
  std::vector<std::pair<uint64_t, int32_t>> near;  // label or place, and element
  std::vector<int32_t> group;
  for (int32_t i = 1; i < levels_; ++i) {
    const int32_t l = downward ? i : levels_ - 1 - i;
    const int32_t previous = downward ? l - 1 : l + 1;
    moves.clear();
    stays.clear();
    for (const int32_t* e = begins.first(l); e != begins.last(l); ++e) {
      const int32_t d = neighbours.size(*e);
      if (d == 0) {
        stays.emplace_back(0, *e);
        continue;
      }
      const int32_t* u = neighbours.first(*e);
      int32_t anchor;
      double fraction = 0;
      if (d == 1) {
        anchor = u[0];
      } else if (d % 2 == 1) {
        near.clear();
        for (int32_t k = 0; k < d; ++k) near.emplace_back(sequence.label(u[k]), u[k]);
        const auto middle = near.begin() + d / 2;
        std::nth_element(near.begin(), middle, near.end());
        anchor = middle->second;
      } else {
        fixed.remember_places();
        near.clear();
        for (int32_t k = 0; k < d; ++k)
          near.emplace_back(static_cast<uint64_t>(fixed.place(u[k], single(u[k]))), u[k]);
        std::sort(near.begin(), near.end());
        const auto m = static_cast<size_t>(d / 2);
        const auto low = static_cast<double>(near[m - 1].first);
        const auto high = static_cast<double>(near[m].first);
        double median;
        if (d == 2) {
          median = (low + high) / 2.0;
        } else {
          const double left = low - static_cast<double>(near[0].first);
          const double right = static_cast<double>(near.back().first) - high;
          median =
              left + right == 0 ? (low + high) / 2.0 : (low * right + high * left) / (left + right);
        }
        const auto floor = static_cast<int32_t>(median);
        fraction = median - floor;
        anchor = floor == static_cast<int32_t>(near[m - 1].first) ? near[m - 1].second
                 : floor == static_cast<int32_t>(near[m].first)   ? near[m].second
                                                                  : fixed.at_place(floor);
      }
      moves.push_back({sequence.label(anchor), fraction, sequence.label(*e), *e, anchor});
    }
    std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
      if (a.anchor_label != b.anchor_label) return a.anchor_label < b.anchor_label;
      return a.fraction != b.fraction ? a.fraction < b.fraction : a.place < b.place;
    });
    // The set becomes this level's: first with every element where it stands now, for the
    // places of those that stay, then without those that move or stay.
    fixed.clear_own();  // every one of them ends there
    for (const int32_t* e = ends.first(previous); e != ends.last(previous); ++e)
      if (fixed.own_in_tree() || !single(*e)) fixed.erase(*e);
    if (!stays.empty()) {
      // The place of one that stays: the segments crossing from the fixed level before
      // it, and the elements of this level that begin here.
      level_labels_.clear();
      for (const int32_t* e = begins.first(l); e != begins.last(l); ++e)
        level_labels_.push_back(sequence.label(*e));
      std::sort(level_labels_.begin(), level_labels_.end());
      for (auto& [place, e] : stays) {
        const uint64_t key = sequence.label(e);
        place = fixed.below(key) + static_cast<int32_t>(std::lower_bound(level_labels_.begin(),
                                                                         level_labels_.end(), key) -
                                                        level_labels_.begin());
      }
    }
    for (const Move& move : moves) sequence.remove(move.element);
    for (size_t k = 0; k < moves.size();) {
      group.clear();
      const int32_t anchor = moves[k].anchor;
      for (; k < moves.size() && moves[k].anchor == anchor; ++k) group.push_back(moves[k].element);
      sequence.insert_after(anchor, group, relabel);
    }
    fixed.put_own_in_tree(stays.size() > kFewStays);
    moved.clear();
    moved_single.clear();
    for (const Move& move : moves) {
      moved.push_back(move.element);
      moved_single.push_back(single(move.element) ? 1 : 0);
    }
    fixed.insert_all(moved.data(), moved.data() + moved.size(), moved_single);
    // Those without neighbours there keep their place among the level's elements.
    std::sort(stays.begin(), stays.end());
    // Where the element at its place belongs to another component, it moves right before
    // the first of its own, or keeps its place with none.
    for (const auto& [place, e] : stays) {
      int32_t after = sequence.previous(e);  // the sentinel at least
      sequence.remove(e);
      if (place > 0 && component_[at(fixed.at_place(place - 1))] == component_[at(e)]) {
        after = fixed.at_place(place - 1);
      } else if (place < fixed.size() &&
                 component_[at(fixed.at_place(place))] == component_[at(e)]) {
        const int32_t p = sequence.previous(fixed.at_place(place));
        after = p >= 0 ? p : sentinel_;
      }
      group.assign(1, e);
      sequence.insert_after(after, group, relabel);
      fixed.insert(e, single(e));
    }
  }
}

/// Numbers the elements in their order, so that the neighbours of a level lie close
/// together in memory and an element's number is its place; every row ends sorted.
Array<int32_t> SegmentLayout::renumber(const Array<int32_t>& order) {
  Array<int32_t> number(at(count_));
  for (int32_t i = 0; i < count_; ++i) number[at(order[at(i)])] = i;
  auto permute = [&](auto& values) {
    std::remove_reference_t<decltype(values)> moved(values.size());
    for (int32_t i = 0; i < count_; ++i) moved[at(i)] = values[at(order[at(i)])];
    values.swap(moved);
  };
  permute(top_);
  permute(bottom_);
  permute(room_);
  if (!component_.empty()) permute(component_);
  for (int32_t& e : of_vertex_) e = number[at(e)];
  auto renumber_items = [&](Rows& rows) {
    for (int32_t& e : rows.item) e = number[at(e)];
    for (size_t r = 0; r + 1 < rows.begin.size(); ++r) {
      int32_t* const first = rows.item.data() + rows.begin[r];
      int32_t* const last = rows.item.data() + rows.begin[r + 1];
      if (last - first > 16) {
        std::sort(first, last);
        continue;
      }
      // Most rows hold an element or two.
      for (int32_t* i = first + 1; i < last; ++i) {
        const int32_t value = *i;
        int32_t* j = i;
        for (; j > first && *(j - 1) > value; --j) *j = *(j - 1);
        *j = value;
      }
    }
  };
  for (Rows* rows : {&up_, &down_}) {
    Rows by_number;
    by_number.begin.resize(at(count_) + 1);
    by_number.begin[0] = 0;
    for (int32_t i = 0; i < count_; ++i)
      by_number.begin[at(i) + 1] = by_number.begin[at(i)] + rows->size(order[at(i)]);
    by_number.item.resize(rows->item.size());
    for (int32_t i = 0; i < count_; ++i)
      std::copy(rows->first(order[at(i)]), rows->last(order[at(i)]),
                by_number.item.begin() + by_number.begin[at(i)]);
    *rows = std::move(by_number);
  }
  for (Rows* rows : {&up_, &down_, &by_top_, &by_bottom_}) renumber_items(*rows);
  return number;
}

/// Every pair of elements that stand next to each other on some level, and some pairs of
/// elements of one level with others between them, which constrain nothing more.
void SegmentLayout::find_neighbour_pairs() {
  // The elements are numbered in their order.
  NumberSet present(count_);
  pairs_.reserve(3 * at(count_));
  for (int32_t l = 0; l < levels_; ++l) {
    if (l > 0)
      for (const int32_t* e = by_bottom_.first(l - 1); e != by_bottom_.last(l - 1); ++e) {
        present.erase(*e);
        const int32_t before = present.previous(*e), after = present.next(*e);
        if (before >= 0 && after >= 0) pairs_.emplace_back(before, after);
      }
    for (const int32_t* e = by_top_.first(l); e != by_top_.last(l); ++e) {
      present.insert(*e);
      const int32_t before = present.previous(*e), after = present.next(*e);
      if (before >= 0) pairs_.emplace_back(before, *e);
      if (after >= 0) pairs_.emplace_back(*e, after);
    }
  }
}

void SegmentLayout::align_and_compact(bool downward, bool leftward) {
  Array<int32_t>& root = root_;
  root.resize(at(count_));
  for (int32_t e = 0; e < count_; ++e) root[at(e)] = e;
  // The segments that cross both levels of the pair being aligned; the elements are
  // numbered in their order, so an edge crosses one of them exactly when one is numbered
  // between its ends.
  NumberSet crossing(count_);
  int32_t crossing_count = 0;  // none: nothing to ask
  auto is_segment = [&](int32_t e) { return bottom_[at(e)] > top_[at(e)]; };
  auto in_the_way = [&](int32_t a, int32_t b) {
    if (crossing_count == 0) return false;
    const int32_t next = crossing.next(std::min(a, b));
    return next >= 0 && next < std::max(a, b);
  };
  for (int32_t i = 1; i < levels_; ++i) {
    // Aligns the elements of level `lower` with their neighbours on `upper` (in the view).
    const int32_t lower = downward ? i : levels_ - 1 - i;
    const int32_t upper = downward ? lower - 1 : lower + 1;
    const Rows& begins = downward ? by_top_ : by_bottom_;
    const Rows& ends = downward ? by_bottom_ : by_top_;
    const Rows& near = downward ? up_ : down_;
    for (const int32_t* e = begins.first(upper); e != begins.last(upper); ++e)
      if (is_segment(*e)) {
        crossing.insert(*e);
        ++crossing_count;
      }
    for (const int32_t* e = ends.first(upper); e != ends.last(upper); ++e)
      if (is_segment(*e)) {
        crossing.erase(*e);
        --crossing_count;
      }
    const int32_t width = begins.size(lower);
    // The last aligned neighbour, by its number read in the view's direction.
    int32_t reached = -1;
    for (int32_t k = 0; k < width; ++k) {
      const int32_t e = begins.first(lower)[leftward ? width - 1 - k : k];
      const int32_t d = near.size(e);
      if (d == 0) continue;
      for (int32_t m : {(d - 1) / 2, d / 2}) {
        if (root[at(e)] != e) break;
        const int32_t u = near.first(e)[leftward ? d - 1 - m : m];
        const int32_t u_in_view = leftward ? count_ - 1 - u : u;
        if (u_in_view <= reached || in_the_way(u, e)) continue;
        root[at(e)] = root[at(u)];
        reached = u_in_view;
      }
    }
  }
  bool acyclic = true;
  compact(leftward, root, acyclic);
  if (!acyclic) {
    // Cannot happen with the alignments above; without any the order itself is sound.
    for (int32_t e = 0; e < count_; ++e) root[at(e)] = e;
    compact(leftward, root, acyclic);
  }
}

/// Every block as far left (in the view) as its left neighbours allow.
void SegmentLayout::compact(bool leftward, const Array<int32_t>& root, bool& acyclic) {
  // The pairs by the block of their left element (in the view).
  const size_t m = at(count_);
  after_begin_.assign(m + 2, 0);
  for (const auto& [a, b] : pairs_) ++after_begin_[at(root[at(leftward ? b : a)]) + 2];
  for (size_t r = 2; r < after_begin_.size(); ++r) after_begin_[r] += after_begin_[r - 1];
  after_.resize(pairs_.size());
  waiting_.assign(m, 0);
  for (size_t p = 0; p < pairs_.size(); ++p) {
    const auto [a, b] = pairs_[p];
    after_[at(after_begin_[at(root[at(leftward ? b : a)]) + 1]++)] = static_cast<int32_t>(p);
    ++waiting_[at(root[at(leftward ? a : b)])];
  }
  block_x_.assign(m, 0);
  ready_.clear();
  int32_t blocks = 0;
  for (int32_t e = 0; e < count_; ++e) {
    if (root[at(e)] != e) continue;
    ++blocks;
    if (waiting_[at(e)] == 0) ready_.push_back(e);
  }
  int32_t placed = 0;
  while (!ready_.empty()) {
    const int32_t b = ready_.back();
    ready_.pop_back();
    ++placed;
    for (int32_t k = after_begin_[at(b)]; k < after_begin_[at(b) + 1]; ++k) {
      const auto [left, right] = pairs_[at(after_[at(k)])];
      const int32_t next = root[at(leftward ? left : right)];
      const double least = block_x_[at(b)] + room_[at(left)] + gap_ + room_[at(right)];
      block_x_[at(next)] = std::max(block_x_[at(next)], least);
      if (--waiting_[at(next)] == 0) ready_.push_back(next);
    }
  }
  acyclic = placed == blocks;
}

std::vector<double> SegmentLayout::place() {
  find_neighbour_pairs();
  // The four alignments shifted onto the narrowest: those packed left by their least x,
  // those packed right by their largest; then averaged.
  Array<double> sum(at(count_), 0);
  std::array<double, 4> low{}, high{};
  size_t narrowest = 0;
  for (size_t k = 0; k < 4; ++k) {
    const bool leftward = k % 2 == 1;
    align_and_compact(k < 2, leftward);
    low[k] = std::numeric_limits<double>::infinity();
    high[k] = -low[k];
    for (int32_t e = 0; e < count_; ++e) {
      const double x = (leftward ? -1.0 : 1.0) * block_x_[at(root_[at(e)])];
      low[k] = std::min(low[k], x);
      high[k] = std::max(high[k], x);
      sum[at(e)] += x;
    }
    if (high[k] - low[k] < high[narrowest] - low[narrowest]) narrowest = k;
  }
  // What the alignments worked with is given back before the x of every vertex is made.
  for (auto* rows : {&up_, &down_, &by_top_, &by_bottom_}) {
    release(rows->begin);
    release(rows->item);
  }
  release(pairs_);
  release(after_begin_);
  release(after_);
  release(waiting_);
  release(ready_);
  release(root_);
  release(block_x_);
  release(top_);
  release(bottom_);
  double shift = 0;
  for (size_t k = 0; k < 4; ++k)
    shift += k % 2 == 0 ? low[narrowest] - low[k] : high[narrowest] - high[k];
  double leftmost = std::numeric_limits<double>::infinity();
  for (int32_t e = 0; e < count_; ++e) {
    sum[at(e)] = (sum[at(e)] + shift) / 4;
    leftmost = std::min(leftmost, sum[at(e)] - room_[at(e)]);
  }
  std::vector<double> placed(of_vertex_.size());
  for (size_t v = 0; v < placed.size(); ++v) placed[v] = sum[at(of_vertex_[v])] - leftmost;
  return placed;
}

/// The crossings of the order: between the edges of every pair of levels, and of those
/// edges with the segments that cross both levels.  The edges between two levels are those
/// below the elements that end on the upper one.
template <class Place>
int64_t SegmentLayout::count_crossings(const Place& place) const {
  int64_t total = 0;
  PlaceCounter segments(count_);
  std::vector<uint64_t> ends;  // upper place, lower place
  std::vector<uint32_t> lower, spare;
  for (int32_t l = 0; l + 1 < levels_; ++l) {
    for (const int32_t* e = by_top_.first(l); e != by_top_.last(l); ++e)
      if (bottom_[at(*e)] > l) segments.insert(place(*e));
    for (const int32_t* e = by_bottom_.first(l); e != by_bottom_.last(l); ++e)
      if (top_[at(*e)] < l) segments.erase(place(*e));
    ends.clear();
    for (const int32_t* e = by_bottom_.first(l); e != by_bottom_.last(l); ++e) {
      const uint64_t upper = static_cast<uint64_t>(place(*e)) << 32;
      for (const int32_t* b = down_.first(*e); b != down_.last(*e); ++b)
        ends.push_back(upper | static_cast<uint32_t>(place(*b)));
    }
    std::sort(ends.begin(), ends.end());
    // Edges before one with their lower end further right.
    lower.clear();
    for (const uint64_t end : ends) lower.push_back(static_cast<uint32_t>(end));
    total += count_inversions(lower, spare);
    for (const uint64_t end : ends)
      total += std::abs(segments.below(static_cast<int32_t>(end >> 32)) -
                        segments.below(static_cast<int32_t>(static_cast<uint32_t>(end))));
  }
  return total;
}

}  // namespace

std::vector<double> place_with_segments(const LayeredGraph& graph,
                                        const std::vector<double>& start_x, double gap,
                                        int64_t* crossings) {
  if (graph.size() == 0) return {};
  SegmentLayout layout(graph, start_x, gap);
  layout.order();
  if (crossings != nullptr) *crossings = layout.crossings();
  return layout.place();
}

}  // namespace corvinal::tidy
