/*
 * Turns DOT label text into PostScript strings in two steps. label_text handles plain and record
 * labels and html_text handles HTML ones; both replace whatever `text` held and leave line breaks
 * as '\n' bytes. append_ps_string then takes such text, escapes it and adds it to the output. No
 * state is kept between calls, and malformed markup raises no error: it is dropped or copied as it
 * stands.
 */
#include "dot2corvinal/label.h"

#include <cstdint>

namespace dot2corvinal {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// Drops a break at the very end: DOT draws "a\n" as one line.
void drop_final_break(std::string& text) {
  // Only one break goes: "a\n\n" becomes "a\n" and keeps its empty second line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

/// Record fields: each line trimmed, the empty ones (between two separators) dropped.
void tidy_fields(std::string& text) {
  std::string fields;
  size_t start = 0;
  // A start equal to the size still counts as a last, empty line; after it start is size + 1 and
  // the loop ends. The record label "{a | b}" arrives here as "\na \n b\n" and leaves as "a\nb".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t first = start, last = end;
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    if (last > first) {
      if (!fields.empty()) fields += '\n';
      fields.append(text, first, last - first);
    }
    start = end + 1;
  }
  text.swap(fields);
}

// The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
// The caller keeps `code` at or below 0x10FFFF, so four bytes are enough.
void append_utf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += char(code);
  } else if (code < 0x800) {
    text += char(0xC0 | (code >> 6));
    text += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += char(0xE0 | (code >> 12));
    text += char(0x80 | ((code >> 6) & 0x3F));
    text += char(0x80 | (code & 0x3F));
  } else {
    text += char(0xF0 | (code >> 18));
    text += char(0x80 | ((code >> 12) & 0x3F));
    text += char(0x80 | ((code >> 6) & 0x3F));
    text += char(0x80 | (code & 0x3F));
  }
}

/// Decodes the entity at label[i] ('&') into `decoded`; returns its length, 0 if it is none.
size_t entity(std::string_view label, size_t i, std::string& decoded) {
  size_t end = label.find(';', i);
  // A far-off ';' belongs to other text, so the '&' is then plain. The longest code point still
  // fits: in "&#x10FFFF;" the ';' is 9 bytes after the '&'.
  if (end == std::string_view::npos || end - i > 10) return 0;
  std::string_view name = label.substr(i + 1, end - i - 1);
  static constexpr std::pair<std::string_view, char> named[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
  for (const auto& [key, value] : named) {
    if (name == key) {
      decoded.assign(1, value);
      return end - i + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  bool hex = name[1] == 'x' || name[1] == 'X';
  uint32_t code = 0;
  size_t digits = 0;
  for (char c : name.substr(hex ? 2 : 1)) {
    int value = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    if (value < 0) return 0;
    code = code * (hex ? 16 : 10) + uint32_t(value);
    // Checked after each digit, so `code` is small enough that the next multiplication by 16
    // cannot overflow 32 bits.
    if (code > 0x10FFFF) return 0;
    ++digits;
  }
  // "&#x;" has no digits and "&#0;" would put a null byte into the text; both stay as written.
  if (digits == 0 || code == 0) return 0;
  decoded.clear();
  append_utf8(decoded, code);
  return end - i + 1;
}

/// The end of the tag or comment that starts at label[i] ('<'): the index after it.
size_t tag_end(std::string_view label, size_t i) {
  // A '>' or a quote inside a comment has no meaning, so only "-->" ends it. Without one, the rest
  // of the label is swallowed.
  if (label.substr(i, 4) == "<!--") {
    size_t end = label.find("-->", i + 4);
    return end == std::string_view::npos ? label.size() : end + 3;
  }
  // The quote character that is open, or 0. A '>' inside a quoted attribute value does not end the
  // tag.
  char quote = 0;
  for (size_t j = i + 1; j < label.size(); ++j) {
    char c = label[j];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return j + 1;
    }
  }
  return label.size();
}

/// The lower-case name of a tag, with a '/' in front for a closing tag.
std::string tag_name(std::string_view tag) {
  // Stops at the first byte that is not a letter, so "<br/>" and "<BR ALIGN='left'>" both give
  // "br". A comment gives an empty name, which html_text matches with no tag.
  std::string name;
  size_t j = 1;
  if (j < tag.size() && tag[j] == '/') name += tag[j++];
  for (; j < tag.size(); ++j) {
    char c = tag[j];
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) break;
    name += char(c | 0x20);
  }
  return name;
}

}  // namespace

void label_text(std::string_view label, const LabelNames& names, bool record, std::string& text) {
  text.clear();
  for (size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '\\') {
      // A lone backslash at the end of the label is dropped.
      if (++i == label.size()) break;
      char escaped = label[i];
      const std::string_view* name = escaped == 'N'   ? &names.object
                                     : escaped == 'G' ? &names.graph
                                     : escaped == 'E' ? &names.edge
                                     : escaped == 'T' ? &names.tail
                                     : escaped == 'H' ? &names.head
                                                      : nullptr;
      // A null data pointer marks a name that this label does not have, and the letter then stands
      // for itself: \E gives "E". An empty name with a non-null pointer expands to nothing.
      if (name != nullptr && name->data() != nullptr) {
        text += *name;
      } else if (escaped == 'n' || escaped == 'l' || escaped == 'r') {
        text += '\n';
      } else {
        text += escaped;
      }
    } else if (record && (c == '{' || c == '}' || c == '|')) {
      // An escaped \{, \} or \| was taken by the branch above, so it stays as text and separates
      // no fields.
      text += '\n';
    } else if (record && c == '<') {
      // A port name: up to the next '>' that is not escaped.
      while (i + 1 < label.size() && label[i + 1] != '>') i += label[i + 1] == '\\' ? 2 : 1;
      // Steps onto the '>', which the loop's own increment then passes. A port name that is never
      // closed runs to the end of the label.
      ++i;
    } else {
      text += c;
    }
  }
  if (record) tidy_fields(text);
  drop_final_break(text);
}

void html_text(std::string_view label, std::string& text) {
  text.clear();
  bool pending_space = false;
  size_t line_start = 0;
  auto put = [&](std::string_view piece) {
    // White space is written only when a piece follows it on the same line, so lines neither start
    // nor end with a collapsed space.
    if (pending_space && text.size() > line_start) text += ' ';
    pending_space = false;
    text += piece;
  };
  auto line_break = [&]() {
    text += '\n';
    line_start = text.size();
    pending_space = false;
  };
  std::string decoded;
  for (size_t i = 0; i < label.size();) {
    char c = label[i];
    if (c == '<') {
      size_t end = tag_end(label, i);
      std::string name = tag_name(label.substr(i, end - i));
      if (name == "br") {
        line_break();
      } else if (name == "/tr" && text.size() > line_start) {
        // A row that left no text adds no line, while <br> above breaks even an empty one.
        line_break();
      } else if (name == "/td") {
        // Keeps the texts of neighbouring cells apart: "<td>a</td><td>b</td>" gives "a b".
        pending_space = true;
      }
      i = end;
    } else if (is_space(c)) {
      pending_space = true;
      ++i;
    } else if (size_t length = c == '&' ? entity(label, i, decoded) : 0; length > 0) {
      // A decoded character is never collapsed as white space, so "&nbsp;&nbsp;" keeps both its
      // spaces.
      put(decoded);
      i += length;
    } else {
      // Also takes an '&' that starts no entity. Bytes are copied one by one, which leaves UTF-8
      // sequences intact.
      put(label.substr(i, 1));
      ++i;
    }
  }
  drop_final_break(text);
}

bool append_ps_string(std::string& out, std::string_view text, size_t limit) {
  // `out` may already hold other output; the limit counts from here.
  const size_t start = out.size();
  out += '(';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char unit[8];
    size_t unit_length = 0, used = 1;
    if (c == '\n') {
      unit[0] = '\\', unit[1] = 'n', unit_length = 2;
    } else if (c == '(' || c == ')' || c == '\\') {
      unit[0] = '\\', unit[1] = char(c), unit_length = 2;
    } else if (c < 0x20 || c == 0x7F) {
      // Always three octal digits, so a digit that follows in the text is not read as part of the
      // escape: byte 0x1B becomes \033.
      unit[0] = '\\';
      unit[1] = char('0' + (c >> 6));
      unit[2] = char('0' + ((c >> 3) & 7));
      unit[3] = char('0' + (c & 7));
      unit_length = 4;
    } else {
      // A UTF-8 sequence stays whole: its lead byte and the continuation bytes after it.
      if (c >= 0xC0) {
        while (used < 4 && i + used < text.size() &&
               (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80)
          ++used;
      }
      for (size_t k = 0; k < used; ++k) unit[k] = text[i + k];
      unit_length = used;
    }
    // The 1 reserves room for the closing parenthesis. With limit 6, "abcde" is cut to "(abcd)".
    // Escapes and UTF-8 sequences are added whole or not at all, and the string is closed even
    // when cut.
    if (out.size() - start + unit_length + 1 > limit) {
      out += ')';
      return false;
    }
    out.append(unit, unit_length);
    i += used;
  }
  out += ')';
  return true;
}

}  // namespace dot2corvinal
