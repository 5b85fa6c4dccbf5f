#include "output/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {

namespace {

/// The body is gathered here and handed to the stream in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;
/// Room for one number: "%.4g" of a float needs at most 10 bytes.
constexpr size_t kNumberRoom = 32;
/// Room for one point: two numbers and their blanks.
constexpr size_t kPointRoom = 2 * kNumberRoom + 2;

/// Collects the body and passes it to the output stream in large pieces.  Text is put at
/// a cursor into room asked for beforehand.
class BodyWriter {
 public:
  explicit BodyWriter(FILE* stream) : stream_(stream), buffer_(2 * kFlushSize) {}

  /// Where the next `size` bytes may be written; what is gathered is handed on first when
  /// enough has gathered or the room is not there.
  char* room(size_t size) {
    if (used_ >= kFlushSize || buffer_.size() - used_ < size) {
      flush();
      if (buffer_.size() < size) buffer_.resize(size);
    }
    return buffer_.data() + used_;
  }
  /// Takes what was written up to `end` into the body.
  void wrote(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  void put(std::string_view text);

  void flush() {
    std::fwrite(buffer_.data(), 1, used_, stream_);
    used_ = 0;
  }

 private:
  FILE* stream_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

char* put_text(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

void BodyWriter::put(std::string_view text) { wrote(put_text(room(text.size()), text)); }

/// Writes a node's page position, each number followed by a blank; needs kPointRoom.
char* put_point(char* at, const Transform& transform, const Node* node) {
  float x, y;
  transform_point(transform, node->x, node->y, x, y);
  at = put_number(at, x);
  *at++ = ' ';
  at = put_number(at, y);
  *at++ = ' ';
  return at;
}

/// "<dx> <dy> nodedist": the page distances of two named neighbours in a row and of two
/// consecutive levels.
void put_nodedist(BodyWriter& writer, const Transform& transform) {
  float x0, y0, x1, y1;
  transform_point(transform, 0, 0, x0, y0);
  transform_point(transform, 6, 1, x1, y1);
  char* at = writer.room(kPointRoom);
  at = put_number(at, std::fabs(x0 - x1));
  *at++ = ' ';
  at = put_number(at, std::fabs(y0 - y1));
  writer.wrote(at);
  writer.put(" nodedist\n");
}

/// Writes the points of an edge line's path, from the node its line names first, through
/// its route nodes, to the node named second; each point is followed by a blank.
/// `chain` is scratch space for the route nodes.
void put_edge_path(BodyWriter& writer, const Transform& transform, const Edge* edge,
                   std::vector<const Node*>& chain) {
  // The path runs in the direction the input gives, whatever the layout made of it.
  const Node* start = edge->reversed ? edge->to : edge->from;
  const Node* end = edge->reversed ? edge->from : edge->to;
  // A nameless start is a route node: walk its route segments back to the named node at
  // which the input edge starts, remembering the route nodes passed.
  chain.clear();
  while (start->name == nullptr) {
    const Edge* segment = start->route_segment ? start->route_segment : start->in_edges;
    if (segment == nullptr) break;
    chain.push_back(start);
    start = segment->from;
  }
  writer.wrote(put_point(writer.room(kPointRoom), transform, start));
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    writer.wrote(put_point(writer.room(kPointRoom), transform, *node));
  }
  if (end->name != nullptr) writer.wrote(put_point(writer.room(kPointRoom), transform, end));
}

void put_line(BodyWriter& writer, const InputLine* line, const Settings& settings,
              const Transform& transform, std::vector<const Node*>& chain) {
  // Kept text is data: it may hold '%' or NUL bytes and is copied as it stands.
  std::string_view text(line->text, line->length);
  if (line->node != nullptr) {
    const std::string& keyword = settings.node_keyword;
    char* at = writer.room(text.size() + 1 + kPointRoom + keyword.size() + 1);
    at = put_text(at, text);
    *at++ = ' ';
    at = put_point(at, transform, line->node);
    at = put_text(at, keyword);
    *at++ = '\n';
    writer.wrote(at);
  } else if (line->edge != nullptr) {
    writer.put(text);
    put_edge_path(writer, transform, line->edge, chain);
    const std::string& keyword = settings.edge_keyword;
    char* at = put_text(writer.room(keyword.size() + 1), keyword);
    *at++ = '\n';
    writer.wrote(at);
  } else {
    writer.put(text);
  }
}

constexpr int kLinesAhead = 8;

void prefetch_nodes(const InputLine* line) {
  if (line->node != nullptr) __builtin_prefetch(line->node);
  if (line->edge != nullptr) {
    __builtin_prefetch(line->edge->from);
    __builtin_prefetch(line->edge->to);
  }
}

}  // namespace

namespace {

/// Rounds a value from 0 to below 2^52 to an integer, ties to even, in the default
/// rounding mode: adding 2^52 leaves no bits below the units.
double round_to_even(double value) {
  constexpr double kUnitsOnly = 4503599627370496.0;  // 2^52
  return (value + kUnitsOnly) - kUnitsOnly;
}

/// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

/// Writes the four significant digits of `four` (1000 to 9999) with the decimal point
/// after the first `whole_digits` (1 to 4), trailing zeros after the point dropped and the
/// point with them; returns the end of what was written, and may write up to 8 bytes.
/// Digits and point are put together in one word and the length decides what stays,
/// which spares the branches that random digits mispredict.
char* put_digits(char* at, uint32_t four, uint32_t whole_digits) {
  uint32_t high = four / 100;
  uint32_t low = four % 100;
  uint32_t digits = 0;  // the four digits, first digit in the lowest byte
  std::memcpy(&digits, kDigitPairs.data() + 2 * high, 2);
  uint16_t low_pair = 0;
  std::memcpy(&low_pair, kDigitPairs.data() + 2 * low, 2);
  digits |= static_cast<uint32_t>(low_pair) << 16;
  uint32_t shift = 8 * whole_digits;
  uint64_t whole = digits & ((uint64_t{1} << shift) - 1);
  uint64_t rest = static_cast<uint64_t>(digits) >> shift << (shift + 8);
  uint64_t word = whole | uint64_t{'.'} << shift | rest;
  std::memcpy(at, &word, sizeof word);
  // The first digit is never 0, so at most three zeros end the digits.
  uint32_t zeros = low != 0 ? (low % 10 == 0 ? 1 : 0) : (high % 10 == 0 ? 3 : 2);
  uint32_t fraction = 4 - whole_digits;
  uint32_t kept = fraction - std::min(zeros, fraction);
  return at + whole_digits + (kept > 0 ? 1 + kept : 0);
}

/// Writes a value of magnitude 1 to under 10000 whose four significant digits do not
/// round up to 10000 and returns the end of it; null, with nothing written, for any other
/// value.  The float times a power of ten up to 1000 is exact in double, so rounding it
/// to an integer (ties to even) gives the digits "%.4g" prints.
char* put_plain_number(char* at, float value) {
  double magnitude = std::fabs(double(value));
  if (!(magnitude >= 1 && magnitude < 10000)) return nullptr;
  int whole_digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : magnitude < 1000 ? 3 : 4;
  static constexpr double kScale[] = {0, 1000, 100, 10, 1};
  double scaled = round_to_even(magnitude * kScale[whole_digits]);
  if (scaled >= 10000) return nullptr;
  if (value < 0) *at++ = '-';
  return put_digits(at, static_cast<uint32_t>(scaled), static_cast<uint32_t>(whole_digits));
}

template <uint32_t kUnit>
void split_by(uint32_t whole, uint64_t& four, uint64_t& rest) {
  four = whole / kUnit;
  rest = whole % kUnit;
}

/// Writes a value of magnitude 10^4 to under 10^15 in the exponent form "%.4g" gives it,
/// "d.ddde+XX" without trailing zeros, and returns the end of it; null, with nothing
/// written, for any other value.  The integer part and the fraction of a float are exact
/// in double, and so is what is left below the four digits: a float with a fraction is
/// below 2^23, and what is left then has no more bits than the float.  So the rounding,
/// ties to even, is exact.
char* put_exponent_number(char* at, float value) {
  double magnitude = std::fabs(double(value));
  if (!(magnitude >= 1e4 && magnitude < 1e15)) return nullptr;
  auto whole = static_cast<uint64_t>(magnitude);
  double fraction = magnitude - static_cast<double>(whole);
  // unit = 10^(exponent - 3), the value of the last of the four digits.
  int exponent = 4;
  uint64_t unit = 10;
  while (whole >= unit * 10000) {
    unit *= 10;
    ++exponent;
  }
  uint64_t four = 0;
  uint64_t rest = 0;
  // Division by a constant is a multiplication; the usual coordinates take those cases.
  auto narrow = static_cast<uint32_t>(whole);
  switch (whole <= UINT32_MAX ? exponent : 0) {
    case 4: split_by<10>(narrow, four, rest); break;
    case 5: split_by<100>(narrow, four, rest); break;
    case 6: split_by<1000>(narrow, four, rest); break;
    case 7: split_by<10000>(narrow, four, rest); break;
    case 8: split_by<100000>(narrow, four, rest); break;
    case 9: split_by<1000000>(narrow, four, rest); break;
    default:
      four = whole / unit;
      rest = whole % unit;
  }
  double twice_rest = 2 * (static_cast<double>(rest) + fraction);
  double unit_value = static_cast<double>(unit);
  if (twice_rest > unit_value || (twice_rest == unit_value && four % 2 == 1)) ++four;
  if (four == 10000) {
    four = 1000;
    ++exponent;
  }
  if (value < 0) *at++ = '-';
  at = put_digits(at, static_cast<uint32_t>(four), 1);
  *at++ = 'e';
  *at++ = '+';
  *at++ = static_cast<char>('0' + exponent / 10);
  *at++ = static_cast<char>('0' + exponent % 10);
  return at;
}

}  // namespace

char* put_number(char* at, float value) {
  char* end = put_plain_number(at, value);
  if (end == nullptr) end = put_exponent_number(at, value);
  if (end == nullptr) {
    end = std::to_chars(at, at + kNumberRoom, double(value), std::chars_format::general, 4).ptr;
  }
  return end;
}

void append_number(std::string& out, float value) {
  char digits[kNumberRoom];
  out.append(digits, put_number(digits, value));
}

void write_output(const Settings& settings, bool postscript, const Graph& graph,
                  const Transform& transform, Output& output) {
  BodyWriter writer(output.stream());
  if (postscript) {
    if (settings.emit_nodedist) put_nodedist(writer, transform);
    writer.put(settings.curves ? "/makecurves true def\n" : "/makecurves false def\n");
    writer.put(settings.arrows ? "/makearrows true def\n" : "/makearrows false def\n");
  }
  std::vector<const Node*> chain;
  // The lines lie in input order in memory but their nodes do not: the nodes of a line a
  // few lines ahead are fetched into the cache while this one is written.
  const InputLine* ahead = graph.line_list;
  for (int i = 0; i < kLinesAhead && ahead != nullptr; ++i) ahead = ahead->next;
  for (const InputLine* line = graph.line_list; line != nullptr; line = line->next) {
    if (ahead != nullptr) {
      prefetch_nodes(ahead);
      ahead = ahead->next;
    }
    put_line(writer, line, settings, transform, chain);
  }
  if (postscript && settings.emit_showpage) writer.put("showpage\n");
  writer.flush();
  output.close();
}

}  // namespace corvinal
