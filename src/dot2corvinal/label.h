#pragma once
// DOT labels as corvinal label strings: escapes expanded, HTML and record labels reduced to
// their text, then written as a PostScript string.

#include <string>
#include <string_view>

namespace dot2corvinal {

/// What the escapes \N, \G, \E, \T and \H stand for in one label.
struct LabelNames {
  std::string_view object;  ///< \N: the node's name
  std::string_view graph;   ///< \G
  std::string_view edge;    ///< \E: "tail->head" or "tail--head"
  std::string_view tail;    ///< \T
  std::string_view head;    ///< \H
};

/// The text of a DOT label with its line breaks as '\n' bytes: \N and the other names are
/// put in, \n, \l and \r break lines (a break at the very end adds no line), and any other
/// escaped character stands for itself.  With `record`, the fields of a record label are
/// lines of their own and their port names are dropped.
void label_text(std::string_view label, const LabelNames& names, bool record, std::string& text);

/// The text of an HTML label: tags dropped, <br/> and the end of a table row break lines,
/// runs of white space are one space, character entities are decoded.
void html_text(std::string_view label, std::string& text);

/// Appends `text` as a PostScript string, parentheses included, of at most `limit` bytes:
/// '\n' becomes the escape \n, parentheses and backslashes are escaped, other control bytes
/// are written as octal escapes, every other byte (UTF-8 too) is kept.  A text too long for
/// the limit is cut between two characters; returns false then.
bool append_ps_string(std::string& out, std::string_view text, size_t limit);

}  // namespace dot2corvinal
