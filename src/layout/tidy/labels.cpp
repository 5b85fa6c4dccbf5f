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

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool is_delimiter(char c) {
  return is_space(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == '/' || c == '%';
}

/// One token of the kept text, as far as the node procedure can tell them apart.
struct Token {
  enum Kind { string, literal, other } kind = other;
  std::string value;  // the decoded string, or the literal's name
};

/// Reads a PostScript string whose "(" is at text[at]; returns the index after its ")"
/// (the end of the text when it is not closed) and the decoded bytes.
size_t read_string(std::string_view text, size_t at, std::string& value) {
  int depth = 1;
  ++at;
  while (at < text.size()) {
    char c = text[at++];
    if (c == '\\') {
      if (at >= text.size()) break;
      char e = text[at++];
      switch (e) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int code = e - '0';
            for (int digits = 1; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7';
                 ++digits)
              code = code * 8 + (text[at++] - '0');
            value += static_cast<char>(code & 0xff);
          } else {
            value += e;  // \( \) \\ and any other escaped byte stand for themselves
          }
      }
    } else if (c == '(') {
      ++depth;
      value += c;
    } else if (c == ')') {
      if (--depth == 0) return at;
      value += c;
    } else {
      value += c;
    }
  }
  return at;
}

std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> out;
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (is_space(c)) {
      ++at;
    } else if (c == '%') {
      break;  // a comment runs to the end of the line
    } else if (c == '(') {
      Token token{Token::string, {}};
      at = read_string(text, at, token.value);
      out.push_back(std::move(token));
    } else if (c == '/') {
      size_t start = ++at;
      if (at < text.size() && text[at] == '/') start = ++at;
      while (at < text.size() && !is_delimiter(text[at])) ++at;
      out.push_back(Token{Token::literal, std::string(text.substr(start, at - start))});
    } else if (is_delimiter(c)) {
      ++at;
      out.push_back(Token{});
    } else {
      while (at < text.size() && !is_delimiter(text[at])) ++at;
      out.push_back(Token{});
    }
  }
  return out;
}

Shape shape_named(const std::string& name) {
  if (name == "round") return Shape::round;
  if (name == "ellipse") return Shape::ellipse;
  if (name == "diamond") return Shape::diamond;
  if (name == "circle") return Shape::circle;
  return Shape::box;
}

}  // namespace

NodeText parse_node_text(std::string_view kept) {
  NodeText result;
  std::vector<Token> list = tokens(kept);
  // The node procedure takes at most two operands from the top: one string, one name.
  bool have_shape = false;
  for (int taken = 0; taken < 2 && !list.empty(); ++taken) {
    Token& token = list.back();
    if (token.kind == Token::string && !result.has_label) {
      result.has_label = true;
      std::string_view label = token.value;
      size_t from = 0;
      for (size_t at = 0; at <= label.size(); ++at) {
        if (at == label.size() || label[at] == '\n') {
          result.lines.emplace_back(label.substr(from, at - from));
          from = at + 1;
        }
      }
    } else if (token.kind == Token::literal && !have_shape) {
      have_shape = true;
      result.shape_name = token.value;
    } else {
      break;
    }
    list.pop_back();
  }
  return result;
}

NodeText parse_edge_text(std::string_view kept) {
  std::vector<Token> list = tokens(kept);
  if (list.empty() || list.back().kind != Token::string) return {};
  Token last = list.back();
  NodeText result;
  result.has_label = true;
  size_t from = 0;
  for (size_t at = 0; at <= last.value.size(); ++at) {
    if (at == last.value.size() || last.value[at] == '\n') {
      result.lines.push_back(last.value.substr(from, at - from));
      from = at + 1;
    }
  }
  return result;
}

std::string nodeshape_setting(std::string_view line) {
  std::vector<Token> list = tokens(line);
  for (size_t i = 0; i + 2 < list.size(); ++i) {
    if (list[i].kind == Token::literal && list[i].value == "nodeshape" &&
        list[i + 1].kind == Token::literal && list[i + 2].kind == Token::other)
      return list[i + 1].value;
  }
  return {};
}

double helvetica_width(std::string_view text) {
  double width = 0;
  for (char c : text) width += kHelvetica[static_cast<unsigned char>(c)];
  return width / 1000.0;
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
    default:
      hb = th / 2 + 0.35;
      ha = std::max(tw / 2 + 0.5, 1.3 * hb);
  }
}

Outline node_outline(const NodeText& text, const std::string& default_shape) {
  Outline outline;
  if (!text.has_label && text.shape_name.empty()) {
    shape_extents(Shape::dot, 0, 0, outline.ha, outline.hb);
    return outline;
  }
  outline.shape = shape_named(text.shape_name.empty() ? default_shape : text.shape_name);
  double tw = 0;
  for (const std::string& line : text.lines) tw = std::max(tw, helvetica_width(line));
  // A shape without a label still frames one empty line.
  double lines = text.lines.empty() ? 1 : static_cast<double>(text.lines.size());
  shape_extents(outline.shape, tw, lines * 1.2, outline.ha, outline.hb);
  return outline;
}

}  // namespace corvinal::tidy
