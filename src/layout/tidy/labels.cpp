#include "layout/tidy/labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace corvinal::tidy {

namespace {

/// Helvetica's character widths in 1/1000 em under the ISO Latin-1 encoding, as
/// Ghostscript's Helvetica gives them (codes without a glyph take the space's width).
constexpr std::array<uint16_t, 256> kHelvetica = {
    278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,   //
    278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,   //
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 584, 278, 278,   //
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,   //
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  //
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   //
    222, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,   //
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 278,   //
    278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,   //
    278, 333, 333, 333, 333, 333, 333, 333, 333, 278, 333, 333, 278, 333, 333, 333,   //
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,   //
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,   //
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,  //
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,   //
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,   //
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500};

/// The ink of Helvetica's glyphs under the ISO Latin-1 encoding in 1/1000 em, relative
/// to the glyph's origin on the baseline: left, bottom, right, top, as Ghostscript's
/// Helvetica outlines them (all zero for a glyph without ink).
struct GlyphInk {
  int16_t x0, y0, x1, y1;
};
constexpr std::array<GlyphInk, 256> kHelveticaInk = {{
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  //
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  //
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  //
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  //
    {0, 0, 0, 0}, {123, 0, 208, 729}, {51, 463, 305, 709}, {14, -20, 542, 697}, {39, -126, 525, 770}, {28, -20, 859, 709}, {51, -23, 637, 709}, {64, 496, 158, 729},  //
    {72, -212, 291, 729}, {37, -212, 256, 729}, {39, 440, 343, 729}, {49, -10, 534, 474}, {86, -148, 192, 104}, {39, 196, 544, 267}, {86, 0, 191, 104}, {-8, -20, 284, 729},  //
    {42, -23, 507, 723}, {101, 0, 347, 723}, {33, 1, 511, 723}, {31, -23, 506, 723}, {27, 0, 520, 723}, {34, -23, 513, 709}, {42, -23, 513, 723}, {45, 0, 520, 709},  //
    {36, -23, 513, 723}, {37, -23, 509, 723}, {109, 0, 214, 524}, {109, -148, 215, 524}, {44, -9, 534, 474}, {49, 110, 534, 353}, {49, -9, 539, 474}, {76, 0, 509, 741},  //
    {33, -142, 951, 741}, {17, 0, 653, 729}, {78, 0, 623, 729}, {47, -23, 677, 741}, {88, 0, 667, 729}, {89, 0, 613, 729}, {89, 0, 579, 729}, {43, -23, 709, 741},  //
    {82, 0, 644, 729}, {99, 0, 194, 729}, {17, -23, 426, 729}, {78, 0, 658, 729}, {79, 0, 533, 729}, {74, 0, 761, 729}, {75, 0, 646, 729}, {37, -23, 742, 741},  //
    {90, 0, 617, 729}, {37, -59, 742, 741}, {92, 0, 679, 729}, {47, -23, 621, 741}, {20, 0, 593, 729}, {84, -23, 645, 729}, {29, 0, 645, 729}, {21, 0, 929, 729},  //
    {21, 0, 649, 729}, {13, 0, 661, 729}, {27, 0, 583, 729}, {63, -212, 250, 729}, {-8, -20, 284, 729}, {22, -212, 209, 729}, {43, 328, 425, 709}, {-22, -176, 578, -125},  //
    {64, 476, 158, 709}, {41, -23, 535, 539}, {53, -23, 523, 729}, {30, -23, 477, 539}, {25, -23, 495, 729}, {39, -23, 513, 539}, {18, 0, 258, 732}, {34, -218, 481, 539},  //
    {69, 0, 486, 729}, {65, 0, 150, 729}, {-18, -218, 153, 729}, {57, 0, 502, 729}, {67, 0, 152, 729}, {69, 0, 762, 539}, {69, 0, 487, 539}, {35, -23, 510, 539},  //
    {53, -218, 523, 539}, {25, -218, 495, 539}, {68, 0, 321, 539}, {33, -23, 459, 539}, {14, -23, 254, 668}, {64, -23, 482, 524}, {10, 0, 486, 524}, {6, 0, 708, 524},  //
    {17, 0, 473, 524}, {20, -218, 478, 524}, {30, 0, 457, 524}, {42, -212, 276, 729}, {99, -212, 160, 729}, {28, -212, 262, 729}, {74, 267, 508, 438}, {0, 0, 0, 0},  //
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  //
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},  //
    {93, 0, 178, 524}, {21, 591, 231, 740}, {91, 591, 301, 740}, {20, 590, 307, 741}, {5, 612, 319, 717}, {27, 630, 302, 701}, {15, 596, 316, 732}, {114, 611, 219, 716},  //
    {29, 611, 296, 715}, {0, 0, 0, 0}, {78, 578, 255, 754}, {38, -214, 287, 0}, {0, 0, 0, 0}, {-35, 589, 348, 740}, {56, -205, 265, 0}, {19, 590, 306, 741},  //
    {0, 0, 0, 0}, {120, -205, 205, 524}, {51, -120, 510, 628}, {25, -23, 535, 729}, {66, 132, 489, 551}, {11, 0, 545, 709}, {99, -212, 160, 729}, {43, -213, 506, 729},  //
    {29, 611, 296, 715}, {-13, -22, 751, 742}, {36, 302, 333, 742}, {97, 105, 455, 438}, {39, 85, 544, 375}, {45, 239, 284, 312}, {-13, -22, 751, 742}, {27, 630, 302, 701},  //
    {47, 382, 351, 686}, {49, -11, 534, 623}, {10, 283, 317, 709}, {7, 269, 313, 709}, {91, 591, 301, 740}, {64, -220, 544, 524}, {47, -177, 522, 729}, {109, 226, 214, 331},  //
    {38, -214, 287, 0}, {51, 283, 213, 709}, {39, 302, 324, 742}, {97, 105, 451, 438}, {25, -20, 814, 709}, {24, -20, 808, 709}, {24, -20, 812, 709}, {94, -217, 528, 524},  //
    {17, 0, 653, 939}, {17, 0, 653, 939}, {17, 0, 653, 940}, {17, 0, 653, 916}, {17, 0, 653, 914}, {17, 0, 653, 953}, {11, 0, 950, 729}, {47, -214, 677, 741},  //
    {89, 0, 613, 939}, {89, 0, 613, 939}, {89, 0, 613, 940}, {89, 0, 613, 914}, {1, 0, 210, 939}, {70, 0, 280, 939}, {-1, 0, 286, 940}, {9, 0, 275, 907},  //
    {20, 0, 667, 729}, {75, 0, 646, 916}, {37, -23, 742, 939}, {37, -23, 742, 939}, {37, -23, 742, 940}, {37, -23, 742, 916}, {37, -23, 742, 914}, {94, 33, 488, 427},  //
    {29, -23, 744, 755}, {84, -23, 645, 939}, {84, -23, 645, 939}, {84, -23, 645, 940}, {84, -23, 645, 914}, {13, 0, 660, 939}, {90, 0, 616, 729}, {69, -20, 555, 729},  //
    {41, -23, 535, 740}, {41, -23, 535, 740}, {41, -23, 535, 741}, {41, -23, 535, 717}, {41, -23, 535, 715}, {41, -23, 535, 754}, {33, -23, 845, 539}, {30, -214, 477, 539},  //
    {39, -23, 513, 740}, {39, -23, 513, 740}, {39, -23, 513, 741}, {39, -23, 513, 715}, {-5, 0, 204, 740}, {64, 0, 274, 740}, {-7, 0, 280, 741}, {3, 0, 269, 708},  //
    {35, -23, 510, 743}, {69, 0, 487, 717}, {35, -23, 510, 740}, {35, -23, 510, 740}, {35, -23, 510, 741}, {35, -23, 510, 717}, {35, -23, 510, 715}, {49, 0, 534, 472},  //
    {18, -30, 529, 539}, {64, -23, 482, 740}, {64, -23, 482, 740}, {64, -23, 482, 741}, {64, -23, 482, 715}, {20, -218, 478, 740}, {53, -218, 522, 714}, {20, -218, 478, 715},  //
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool is_delimiter(char c) {
  return is_space(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == '/' || c == '%';
}

/// One token of the kept text, as far as the node procedure can tell them apart, by its
/// place: a string from its "(" to after its ")", a literal's name, and the end of any
/// other token.
struct Token {
  enum Kind { string, literal, other } kind = other;
  size_t begin = 0, end = 0;
  std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
};

/// Reads a PostScript string whose "(" is at text[at], handing put() each decoded byte;
/// returns the index after its ")" (the end of the text when it is not closed).
template <class Put>
size_t scan_string(std::string_view text, size_t at, Put put) {
  int depth = 1;
  ++at;
  while (at < text.size()) {
    char c = text[at++];
    if (c == '\\') {
      if (at >= text.size()) break;
      char e = text[at++];
      switch (e) {
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int code = e - '0';
            for (int digits = 1; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7';
                 ++digits)
              code = code * 8 + (text[at++] - '0');
            put(static_cast<char>(code & 0xff));
          } else {
            put(e);  // \( \) \\ and any other escaped byte stand for themselves
          }
      }
    } else if (c == '(') {
      ++depth;
      put(c);
    } else if (c == ')') {
      if (--depth == 0) return at;
      put(c);
    } else {
      put(c);
    }
  }
  return at;
}

/// The decoded bytes of the string whose "(" is at text[at], appended to value.
size_t read_string(std::string_view text, size_t at, std::string& value) {
  return scan_string(text, at, [&value](char c) { value += c; });
}

/// Where the string whose "(" is at text[at] ends.
size_t skip_string(std::string_view text, size_t at) {
  return scan_string(text, at, [](char) {});
}

/// Hands every token of the text to take(kind, begin, end), in order.
template <class Take>
void scan_tokens(std::string_view text, Take take) {
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (is_space(c)) {
      ++at;
    } else if (c == '%') {
      break;  // a comment runs to the end of the line
    } else if (c == '(') {
      const size_t begin = at;
      at = skip_string(text, at);
      take(Token::string, begin, at);
    } else if (c == '/') {
      size_t start = ++at;
      if (at < text.size() && text[at] == '/') start = ++at;
      while (at < text.size() && !is_delimiter(text[at])) ++at;
      take(Token::literal, start, at);
    } else if (is_delimiter(c)) {
      ++at;
      take(Token::other, at, at);
    } else {
      while (at < text.size() && !is_delimiter(text[at])) ++at;
      take(Token::other, at, at);
    }
  }
}

/// The last two tokens of the text, the last first; returns how many there are (at most
/// two).
size_t last_tokens(std::string_view text, Token (&last)[2]) {
  size_t count = 0;
  scan_tokens(text, [&](Token::Kind kind, size_t begin, size_t end) {
    last[1] = last[0];
    last[0] = {kind, begin, end};
    ++count;
  });
  return std::min<size_t>(count, 2);
}

/// The lines of a label, split at its newlines.
void split_lines(std::string_view label, std::vector<std::string>& lines) {
  size_t from = 0;
  for (size_t at = 0; at <= label.size(); ++at) {
    if (at == label.size() || label[at] == '\n') {
      lines.emplace_back(label.substr(from, at - from));
      from = at + 1;
    }
  }
}

/// The operands the node procedure takes from the top of the kept text: at most one
/// string (the label) and one literal name (the shape), nullptr for one not given.
void node_operands(std::string_view kept, Token (&last)[2], const Token*& label,
                   const Token*& shape) {
  label = shape = nullptr;
  const size_t count = last_tokens(kept, last);
  for (size_t taken = 0; taken < count; ++taken) {
    const Token& token = last[taken];
    if (token.kind == Token::string && label == nullptr) {
      label = &token;
    } else if (token.kind == Token::literal && shape == nullptr) {
      shape = &token;
    } else {
      break;
    }
  }
}

/// Hands f every character of the text as the prolog shows it in ISO Latin-1 (see
/// latin1_text).
template <class F>
void for_each_latin1(std::string_view text, F f) {
  const size_t n = text.size();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < n;) {
    unsigned b = byte(i);
    if (b < 0x80) [[likely]] {
      f(static_cast<unsigned char>(b));
      ++i;
      continue;
    }
    size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    if (length > 1) {
      bool valid = i + length <= n;
      if (valid) {
        // The second byte's range is narrower after E0, ED, F0 and F4.
        unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        valid = byte(i + 1) >= lo && byte(i + 1) <= hi;
        for (size_t k = 2; k < length && valid; ++k) valid = byte(i + k) >= 0x80 && byte(i + k) <= 0xBF;
      }
      if (!valid) length = 1;
    }
    unsigned code = b;
    if (length == 2) {
      code = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      if (code < 0xA0) code = '?';  // the C1 controls have no glyph
    } else if (length > 2) {
      code = '?';  // beyond Latin-1
    }
    f(static_cast<unsigned char>(code));
    i += length;
  }
}

/// The width of a text in Helvetica at size 1, in 1/1000 em.
int64_t helvetica_milli_width(std::string_view text) {
  int64_t width = 0;
  for_each_latin1(text, [&width](unsigned char c) { width += kHelvetica[c]; });
  return width;
}

Shape shape_named(std::string_view name) {
  if (name == "round") return Shape::round;
  if (name == "ellipse") return Shape::ellipse;
  if (name == "diamond") return Shape::diamond;
  if (name == "circle") return Shape::circle;
  if (name == "plain") return Shape::plain;
  return Shape::box;
}

}  // namespace

NodeText parse_node_text(std::string_view kept) {
  NodeText result;
  Token last[2];
  const Token *label = nullptr, *shape = nullptr;
  node_operands(kept, last, label, shape);
  if (label != nullptr) {
    result.has_label = true;
    std::string text;
    read_string(kept, label->begin, text);
    split_lines(text, result.lines);
  }
  if (shape != nullptr) result.shape_name = std::string(shape->in(kept));
  return result;
}

NodeText parse_edge_text(std::string_view kept) {
  Token last[2];
  if (last_tokens(kept, last) == 0 || last[0].kind != Token::string) return {};
  NodeText result;
  result.has_label = true;
  std::string label;
  read_string(kept, last[0].begin, label);
  split_lines(label, result.lines);
  return result;
}

std::string nodeshape_setting(std::string_view line) {
  std::vector<Token> list;
  scan_tokens(line, [&](Token::Kind kind, size_t begin, size_t end) {
    list.push_back({kind, begin, end});
  });
  for (size_t i = 0; i + 2 < list.size(); ++i) {
    if (list[i].kind == Token::literal && list[i].in(line) == "nodeshape" &&
        list[i + 1].kind == Token::literal && list[i + 2].kind == Token::other)
      return std::string(list[i + 1].in(line));
  }
  return {};
}

std::string latin1_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_latin1(text, [&out](unsigned char c) { out += static_cast<char>(c); });
  return out;
}

double helvetica_width(std::string_view text) {
  return static_cast<double>(helvetica_milli_width(text)) / 1000.0;
}

bool helvetica_ink(std::string_view text, double& x0, double& y0, double& x1, double& y1) {
  bool any = false;
  double at = 0;
  for (char c : latin1_text(text)) {
    auto code = static_cast<unsigned char>(c);
    const GlyphInk& g = kHelveticaInk[code];
    if (g.x0 != g.x1 || g.y0 != g.y1) {
      double gx0 = (at + g.x0) / 1000.0, gx1 = (at + g.x1) / 1000.0;
      if (!any) x0 = gx0, y0 = g.y0 / 1000.0, x1 = gx1, y1 = g.y1 / 1000.0;
      x0 = std::min(x0, gx0), x1 = std::max(x1, gx1);
      y0 = std::min(y0, g.y0 / 1000.0), y1 = std::max(y1, g.y1 / 1000.0);
      any = true;
    }
    at += kHelvetica[code];
  }
  return any;
}

void shape_extents(Shape shape, double tw, double th, double& ha, double& hb) {
  switch (shape) {
    case Shape::ellipse:
      ha = (tw / 2 + 0.3) * 1.42;
      hb = (th / 2 + 0.12) * 1.42;
      ha = std::max(ha, 1.2 * hb);
      break;
    case Shape::diamond: {
      double tx2 = tw / 2 + 0.2;
      double ty2 = th / 2 + 0.1;
      ha = std::max(1.7 * tx2, 2 * ty2);
      hb = ty2 / (1 - tx2 / ha);
      break;
    }
    case Shape::circle:
      ha = hb = std::hypot(tw / 2 + 0.25, th / 2 + 0.1);
      break;
    case Shape::dot:
      ha = hb = 0.28;
      break;
    default:  // box, round and plain
      hb = th / 2 + 0.35;
      ha = std::max(tw / 2 + 0.5, 1.3 * hb);
  }
}

Outline node_outline_of(std::string_view kept, const std::string& default_shape) {
  Outline outline;
  Token last[2];
  const Token *label = nullptr, *shape = nullptr;
  node_operands(kept, last, label, shape);
  if (label == nullptr && shape == nullptr) {
    shape_extents(Shape::dot, 0, 0, outline.ha, outline.hb);
    return outline;
  }
  const std::string_view name = shape != nullptr ? shape->in(kept) : std::string_view();
  outline.shape = shape_named(name.empty() ? std::string_view(default_shape) : name);
  // The widest line of the label, in 1/1000 em, and how many lines it has.
  int64_t widest = 0;
  size_t lines = 1;  // a shape without a label still frames one empty line
  if (label != nullptr) {
    // The decoded string is never longer than the text of its token.
    std::string decoded(label->end - label->begin, '\0');
    char* out = decoded.data();
    scan_string(kept, label->begin, [&out](char c) { *out++ = c; });
    const std::string_view text(decoded.data(), static_cast<size_t>(out - decoded.data()));
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', from)) {
      widest = std::max(widest, helvetica_milli_width(text.substr(from, at - from)));
      from = at + 1;
      ++lines;
    }
    widest = std::max(widest, helvetica_milli_width(text.substr(from)));
  }
  const double tw = static_cast<double>(widest) / 1000.0;
  shape_extents(outline.shape, tw, static_cast<double>(lines) * 1.2, outline.ha, outline.hb);
  return outline;
}

}  // namespace corvinal::tidy
