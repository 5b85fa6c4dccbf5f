#include "graph/reader.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/diagnostics.h"
#include "graph/name_table.h"

namespace corvinal {

namespace {

static_assert(LineReader::kMaxLine <= UINT16_MAX, "a kept line's length is 16 bits");
static_assert(LineReader::kMaxLine <= LineTexts::kLineRoom, "the kept texts have room for a line");

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Printable, non-blank ASCII: such a byte right after a keyword makes the word another one.
bool is_printable(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x21 && byte <= 0x7E;
}

/// Writes a trace whose "%s" texts may hold NULs: each "%s" takes the next text in full,
/// "%d" takes the number.
void trace_texts(const Diagnostics& diag, const char* format,
                 std::initializer_list<std::string_view> texts, int32_t number = 0) {
  const std::string_view* text = texts.begin();
  for (const char* c = format; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      std::fwrite(text->data(), 1, text->size(), diag.err);
      ++text;
      ++c;
    } else if (c[0] == '%' && c[1] == 'd') {
      std::fprintf(diag.err, "%d", number);
      ++c;
    } else {
      std::fputc(*c, diag.err);
    }
  }
}

std::string_view name_of(const Node* node) { return {node->name, node->name_length}; }

/// The word at the start of a text: up to the first whitespace byte or the text's end.
std::string_view first_word(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !is_whitespace(text[end])) ++end;
  return text.substr(0, end);
}

/// The part of a node name after its first group character; empty when the name names
/// no group (no group character, or only as the last byte).
std::string_view group_name(std::string_view name, unsigned char group_char) {
  const void* found = std::memchr(name.data(), group_char, name.size());
  if (found == nullptr) return {};
  size_t after = static_cast<size_t>(static_cast<const char*>(found) - name.data()) + 1;
  return name.substr(after);
}

/// What reading one body needs beside the settings and the graph: the names seen so far.
/// Name number n is the node whose serial is n + 1, for every node is made as its name is
/// entered.
struct Reading {
  const Settings& settings;
  Graph& graph;
  const Diagnostics& diag;
  NameTable names;
};

/// A new node on node_list under its own name copy, for the name just entered; the name
/// table refers to the copy from now on, as the line the name came from is not kept.
Node* create_node(Reading& reading, std::string_view name) {
  Graph& graph = reading.graph;
  Node* node = graph.new_node();
  node->name = graph.memory.xstrdup(name);
  node->name_length = static_cast<uint32_t>(name.size());
  reading.names.relocate(static_cast<uint32_t>(node->serial - 1), node->name);
  graph.push_front(&graph.node_list, node);
  ++graph.node_count;
  return node;
}

/// The serial of the node of a name that was already there, or 0 after entering a new one.
int32_t existing_node(Reading& reading, std::string_view name, uint32_t hash) {
  NameTable::Found found = reading.names.find_or_insert(name, hash);
  return found.inserted ? 0 : static_cast<int32_t>(found.number) + 1;
}

/// Makes `group` a super-node and links it to its member.
void join_group(Graph& graph, Node* group, Node* member, const Diagnostics& diag) {
  group->state = -1;
  member->group = group->serial;
  Edge* link = graph.new_edge();
  link->from = group->serial;
  link->to = member->serial;
  link->in_layout = true;
  graph.link_edge(link);
  if (diag.tracing(4))
    trace_texts(diag, "get_node: Linked '%s' to '%s'\n", {name_of(group), name_of(member)});
}

/// The serial of the node of a name whose finding hash is `hash`, created (with its groups)
/// when new.  A name met again is answered from the name table alone: its record is not
/// read, as an edge line needs only the serials of its ends.
int32_t get_node(Reading& reading, std::string_view name, uint32_t hash) {
  Graph& graph = reading.graph;
  if (int32_t found = existing_node(reading, name, hash); found != 0) return found;
  Node* node = create_node(reading, name);
  unsigned char group_char = reading.settings.group_char;
  if (group_char == 0) return node->serial;

  // A new node's group is looked up, and made when new, whose own group is then looked
  // up in turn.  The nodes made on the way stand at the head of node_list, newest first,
  // and are joined to their groups from the newest back, the deepest group link first.
  int32_t made = 1;
  Node* newest = node;
  Node* group = nullptr;
  for (;;) {
    std::string_view rest = group_name(name_of(newest), group_char);
    if (rest.empty()) break;
    if (int32_t found = existing_node(reading, rest, NameTable::hash(rest)); found != 0) {
      group = graph.nodes.record(found);
      break;
    }
    newest = create_node(reading, rest);
    ++made;
  }
  Node* member = graph.node_list;
  for (int32_t i = 0; i < made; ++i, member = graph.next(member)) {
    if (group != nullptr) join_group(graph, group, member, reading.diag);
    group = member;
  }
  return node->serial;
}

/// True when the word at `position` is the keyword, alone or followed by a byte that
/// cannot continue it.
bool is_keyword(std::string_view text, size_t position, const std::string& keyword) {
  // Most words differ from the keyword in their first byte.
  if (!keyword.empty() && (position >= text.size() || text[position] != keyword[0])) return false;
  if (!text.substr(position).starts_with(keyword)) return false;
  size_t after = position + keyword.size();
  return after == text.size() || !is_printable(text[after]);
}

/// What the last word of a body line makes of it.
enum class LineKind { plain, node, edge, unlinked_edge };

/// The kind of a body line, and where its last word starts (left unset for a line without
/// words or a comment line in PostScript mode, which are plain).
LineKind line_kind(const Settings& settings, bool postscript, std::string_view text,
                   size_t& word) {
  if (postscript && text.starts_with('%')) return LineKind::plain;
  ptrdiff_t position = static_cast<ptrdiff_t>(text.size()) - 1;
  if (!last_word(text, position)) return LineKind::plain;
  word = static_cast<size_t>(position);
  if (is_keyword(text, word, settings.node_keyword)) return LineKind::node;
  bool unlinked = text[word] == '-';
  if (!is_keyword(text, word + (unlinked ? 1 : 0), settings.edge_keyword)) return LineKind::plain;
  return unlinked ? LineKind::unlinked_edge : LineKind::edge;
}

/// A body line taken apart once: its kind and, before its keyword, the names it gives
/// with their finding hashes, the nearest to the keyword first.
struct ParsedLine {
  std::string_view text;
  int32_t number = 0;
  LineKind kind = LineKind::plain;
  /// Where the last word starts; text.size() when the line has none that counts.
  size_t word = 0;
  /// Names found: up to 1 on a node line, 2 on an edge line (to-name, then from-name).
  int names = 0;
  size_t name_at[2] = {0, 0};
  std::string_view name[2];
  uint32_t hash[2] = {0, 0};
};

ParsedLine parse_line(const Settings& settings, bool postscript, std::string_view text,
                      int32_t number) {
  ParsedLine line;
  line.text = text;
  line.number = number;
  line.word = text.size();
  line.kind = line_kind(settings, postscript, text, line.word);
  int wanted = line.kind == LineKind::plain ? 0 : line.kind == LineKind::node ? 1 : 2;
  auto position = static_cast<ptrdiff_t>(line.word);
  for (int i = 0; i < wanted; ++i) {
    --position;
    if (!last_word(text, position)) break;
    line.name_at[i] = static_cast<size_t>(position);
    line.name[i] = first_word(text.substr(line.name_at[i]));
    line.hash[i] = NameTable::hash(line.name[i]);
    line.names = i + 1;
  }
  return line;
}

/// A node line: the word before the keyword names the node, and the line is cut before
/// that name.
void read_node(Reading& reading, InputLine* line, const ParsedLine& parsed) {
  if (parsed.names < 1) {
    reading.diag.warning("Line %d: nodename not found! (skipped)\n", parsed.number);
    return;
  }
  int32_t node = get_node(reading, parsed.name[0], parsed.hash[0]);
  line->kind = InputLine::Kind::node;
  line->item = node;
  line->length = static_cast<uint16_t>(parsed.name_at[0]);
  if (reading.diag.tracing(4)) {
    trace_texts(reading.diag, "read_node: nodename %s has adress %d\n",
                {name_of(reading.graph.nodes.record(node))}, node);
  }
}

/// An edge line: the two words before the keyword name its ends, and the line is cut
/// before them.  An unlinked edge, like a self-loop, stays out of the nodes' edge lists.
void read_edge(Reading& reading, InputLine* line, const ParsedLine& parsed) {
  if (parsed.names < 1) {
    reading.diag.warning("Line %d: edge-to name not found! (skipped)\n", parsed.number);
    return;
  }
  if (parsed.names < 2) {
    reading.diag.warning("Line %d: edge-from name not found! (skipped)\n", parsed.number);
    return;
  }
  Graph& graph = reading.graph;
  // The from-node is made first when both are new.
  int32_t from_serial = get_node(reading, parsed.name[1], parsed.hash[1]);
  int32_t to_serial = get_node(reading, parsed.name[0], parsed.hash[0]);
  line->length = static_cast<uint16_t>(parsed.name_at[1]);

  Node* from = graph.nodes.record(from_serial);
  Node* to = graph.nodes.record(to_serial);
  Edge* edge = graph.new_edge();
  edge->from = from_serial;
  edge->to = to_serial;
  // Self-loops and "-" edges are drawn but take no part in the layout.  Without grouping
  // the first placement pass works from the reader's list of edges, and the node lists
  // are linked only when a step needs them; group links go on the lists at once.
  if (from != to && parsed.kind != LineKind::unlinked_edge) {
    edge->in_layout = true;
    if (reading.settings.group_char == 0) {
      graph.linked_ends.push_back({from_serial, to_serial, edge->serial});
      graph.lists_linked = false;
    } else {
      graph.link_edge(edge);
    }
  }
  line->kind = InputLine::Kind::edge;
  line->item = edge->serial;
  if (reading.diag.tracing(4)) {
    trace_texts(reading.diag, "read_edge: edge from %s to %s has adress %d\n",
                {name_of(from), name_of(to)}, edge->serial);
  }
}

/// Keeps one body line and handles it as a node line, an edge line or plain text.
void read_line(Reading& reading, const ParsedLine& parsed) {
  Graph& graph = reading.graph;
  std::string_view text = parsed.text;
  InputLine* line = graph.new_line();
  line->length = static_cast<uint16_t>(text.size());
  if (reading.diag.tracing(6)) trace_texts(reading.diag, "read_data: line=%s", {text});
  if (parsed.word < text.size() && reading.diag.tracing(5)) {
    trace_texts(reading.diag, "read_data: last word = %s", {text.substr(parsed.word)});
  }
  if (parsed.kind == LineKind::node) {
    read_node(reading, line, parsed);
  } else if (parsed.kind != LineKind::plain) {
    read_edge(reading, line, parsed);
  }
  // Only the part of the line before its names is written again: that part is kept.  An
  // edge line often has none.
  graph.keep_line_text(text.substr(0, line->length));
}

/// Lines whose names are asked for ahead of their turn, and lines taken from the input at
/// once.
constexpr size_t kLinesAhead = 8;
constexpr size_t kBatchLines = 64;

/// Bytes of input per name that the name table is first made for: a node line of a short
/// name takes about 24, and most lines name no new node.
constexpr size_t kBytesPerName = 32;
/// Bytes of input per edge that the list of edges is first made for: a short edge line.
constexpr size_t kBytesPerEdge = 16;

/// Asks the name table for the names of a line ahead of the line's turn.
void prefetch_names(const NameTable& names, const ParsedLine& line) {
  for (int i = 0; i < line.names; ++i) names.prefetch(line.hash[i]);
}

/// Body lines taken from the input a batch at a time and taken apart at once, each copied
/// to the batch's own buffer, so that the names of a line some way ahead can be asked for in the
/// name table while the lines before it are handled.  A batch ends after a line that
/// opens a prolog section, whose lines are then copied from the input.  A read error is
/// held back until the lines read before it are handled, as it would come line by line.
class LineBatch {
 public:
  LineBatch(const Settings& settings, bool postscript, LineReader& input, int32_t& line_count)
      : settings_(settings),
        postscript_(postscript),
        input_(input),
        line_count_(line_count),
        text_(new char[kBatchLines * LineReader::kMaxLine]) {
    lines_.reserve(kBatchLines);
  }

  /// Takes the next batch, `first` (already read and counted) ahead of it; false when no
  /// line is left.
  bool fill(std::optional<std::string_view> first) {
    lines_.clear();
    size_t used = 0;
    // The pending line lives in the input phase's own buffer for the whole run.
    if (first.has_value()) lines_.push_back(parse_line(settings_, postscript_, *first, line_count_));
    std::string_view read;
    while (!at_end_ && lines_.size() < kBatchLines &&
           (lines_.empty() || !lines_.back().text.starts_with("%%BeginProlog"))) {
      ++line_count_;
      try {
        at_end_ = !input_.next(read);
      } catch (const FatalError& error) {
        read_error_ = error;
        at_end_ = true;
      }
      if (at_end_) break;
      std::memcpy(text_.get() + used, read.data(), read.size());
      std::string_view kept(text_.get() + used, read.size());
      used += read.size();
      lines_.push_back(parse_line(settings_, postscript_, kept, line_count_));
    }
    return !lines_.empty();
  }

  const std::vector<ParsedLine>& lines() const { return lines_; }

  /// Ends the run with the read error, if one came.
  void end() const {
    if (read_error_) throw *read_error_;
  }

 private:
  const Settings& settings_;
  const bool postscript_;
  LineReader& input_;
  int32_t& line_count_;
  std::vector<ParsedLine> lines_;
  /// The text of the batch's lines but a pending first one; a line holds at most
  /// kMaxLine bytes.
  std::unique_ptr<char[]> text_;
  bool at_end_ = false;
  std::optional<FatalError> read_error_;
};

}  // namespace

bool last_word(std::string_view text, ptrdiff_t& position) {
  // A local copy: the text's bytes may alias the caller's variable, which would keep the
  // scan storing it at every byte.
  ptrdiff_t at = position;
  while (at >= 0 && is_whitespace(text[static_cast<size_t>(at)])) --at;
  if (at < 0) {
    position = -1;
    return false;
  }
  while (at > 0 && !is_whitespace(text[static_cast<size_t>(at) - 1])) --at;
  position = at;
  return true;
}

void copy_resident_prolog(LineReader& input, std::optional<std::string_view> line,
                          int32_t& line_count, Output& output, const Diagnostics& diag) {
  bool ended = false;
  if (line.has_value() && !line->empty()) {
    output.write(*line);
    ended = line->starts_with("%%EndProlog");
  }
  std::string_view next;
  while (!ended) {
    if (!input.next(next)) {
      diag.warning("Unexpected end of file while inside Prolog!\n");
      return;
    }
    output.write(next);
    ++line_count;
    ended = next.starts_with("%%EndProlog");
  }
}

void read_data(const Settings& settings, bool postscript, Graph& graph, LineReader& input,
               std::optional<std::string_view> pending_line, int32_t& line_count, Output& output,
               const Diagnostics& diag) {
  Reading reading{settings, graph, diag, NameTable(input.size_hint() / kBytesPerName)};
  // Room for the edges of an input of short edge lines, so that the list seldom moves;
  // what stays unused is never touched.
  if (settings.group_char == 0) graph.linked_ends.reserve(input.size_hint() / kBytesPerEdge);
  LineBatch batch(settings, postscript, input, line_count);
  for (bool more = batch.fill(pending_line); more; more = batch.fill(std::nullopt)) {
    const std::vector<ParsedLine>& lines = batch.lines();
    for (size_t i = 0; i < lines.size() && i < kLinesAhead; ++i) {
      prefetch_names(reading.names, lines[i]);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kLinesAhead < lines.size()) prefetch_names(reading.names, lines[i + kLinesAhead]);
      const ParsedLine& line = lines[i];
      if (line.text.starts_with("%%BeginProlog")) {
        copy_resident_prolog(input, line.text, line_count, output, diag);
      } else {
        read_line(reading, line);
      }
    }
  }
  batch.end();
}

}  // namespace corvinal
