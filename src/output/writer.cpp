#include "output/writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "driver/diagnostics.h"

namespace corvinal {

namespace {

/// The body is gathered here and handed to the stream in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;

/// Collects the body and passes it to the output stream in large pieces.
class BodyWriter {
 public:
  explicit BodyWriter(FILE* stream) : stream_(stream) { text_.reserve(kFlushSize + 4096); }

  std::string& text() { return text_; }

  /// Hands the collected text on once enough has gathered.
  void maybe_flush() {
    if (text_.size() >= kFlushSize) flush();
  }
  void flush() {
    std::fwrite(text_.data(), 1, text_.size(), stream_);
    text_.clear();
  }

 private:
  FILE* stream_;
  std::string text_;
};

void append_point(std::string& out, const Transform& transform, const Node* node) {
  float x, y;
  transform_point(transform, node->x, node->y, x, y);
  append_number(out, x);
  out += ' ';
  append_number(out, y);
  out += ' ';
}

/// "<dx> <dy> nodedist": the page distances of two named neighbours in a row and of two
/// consecutive levels.
void append_nodedist(std::string& out, const Transform& transform) {
  float x0, y0, x1, y1;
  transform_point(transform, 0, 0, x0, y0);
  transform_point(transform, 6, 1, x1, y1);
  append_number(out, std::fabs(x0 - x1));
  out += ' ';
  append_number(out, std::fabs(y0 - y1));
  out += " nodedist\n";
}

void append_line(std::string& out, const InputLine* line, const Settings& settings,
                 const Transform& transform, std::vector<const Node*>& chain) {
  // Kept text is data: it may hold '%' or NUL bytes and is copied as it stands.
  out.append(line->text, line->length);
  if (line->node != nullptr) {
    out += ' ';
    append_point(out, transform, line->node);
    out += settings.node_keyword;
    out += '\n';
  } else if (line->edge != nullptr) {
    write_edge_path(out, transform, line->edge, chain);
    out += settings.edge_keyword;
    out += '\n';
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

/// Closes the output; a write that failed at any time, or a failed close, is fatal.
void close_output(Settings& settings) {
  // The error flag is sticky, so it also covers what earlier phases wrote.
  bool failed = std::ferror(settings.output) != 0;
  failed |= std::fclose(settings.output) != 0;
  settings.output = nullptr;
  if (failed)
    error_exit("Write error on output file %s\n",
               settings.output_name ? settings.output_name->c_str() : "-");
}

}  // namespace

namespace {

/// Rounds a value from 0 to below 2^52 to an integer, ties to even, in the default
/// rounding mode: adding 2^52 leaves no bits below the units.
double round_to_even(double value) {
  constexpr double kUnitsOnly = 4503599627370496.0;  // 2^52
  return (value + kUnitsOnly) - kUnitsOnly;
}

/// Writes the four significant digits of `four` (1000 to 9999) with the decimal point
/// after the first `whole_digits`, trailing zeros after the point dropped and the point
/// with them; returns the end of what was written.
char* put_digits(char* at, int four, int whole_digits) {
  char digit[4] = {static_cast<char>('0' + four / 1000), static_cast<char>('0' + four / 100 % 10),
                   static_cast<char>('0' + four / 10 % 10), static_cast<char>('0' + four % 10)};
  int kept = 4;
  while (kept > whole_digits && digit[kept - 1] == '0') --kept;
  for (int i = 0; i < whole_digits; ++i) *at++ = digit[i];
  if (kept > whole_digits) {
    *at++ = '.';
    for (int i = whole_digits; i < kept; ++i) *at++ = digit[i];
  }
  return at;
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
  return put_digits(at, static_cast<int>(scaled), whole_digits);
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
  at = put_digits(at, static_cast<int>(four), 1);
  *at++ = 'e';
  *at++ = '+';
  *at++ = static_cast<char>('0' + exponent / 10);
  *at++ = static_cast<char>('0' + exponent % 10);
  return at;
}

}  // namespace

void append_number(std::string& out, float value) {
  char digits[32];
  char* end = put_plain_number(digits, value);
  if (end == nullptr) end = put_exponent_number(digits, value);
  if (end == nullptr) {
    end = std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::general, 4)
              .ptr;
  }
  out.append(digits, end);
}

void write_edge_path(std::string& out, const Transform& transform, const Edge* edge,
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
  append_point(out, transform, start);
  for (auto node = chain.rbegin(); node != chain.rend(); ++node)
    append_point(out, transform, *node);
  if (end->name != nullptr) append_point(out, transform, end);
}

void write_output(Settings& settings, const Graph& graph, const Transform& transform) {
  BodyWriter writer(settings.output);
  std::string& out = writer.text();
  if (settings.postscript) {
    if (settings.emit_nodedist) append_nodedist(out, transform);
    out += settings.curves ? "/makecurves true def\n" : "/makecurves false def\n";
    out += settings.arrows ? "/makearrows true def\n" : "/makearrows false def\n";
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
    append_line(out, line, settings, transform, chain);
    writer.maybe_flush();
  }
  if (settings.postscript && settings.emit_showpage) out += "showpage\n";
  writer.flush();
  close_output(settings);
}

}  // namespace corvinal
