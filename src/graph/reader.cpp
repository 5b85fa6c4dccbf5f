#include "graph/reader.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/diagnostics.h"
#include "graph/name_table.h"

namespace corvinal {

namespace {

constexpr int32_t kNodeTableBuckets = 379;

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
void trace_texts(const char* format, std::initializer_list<std::string_view> texts,
                 int32_t number = 0) {
  const std::string_view* text = texts.begin();
  for (const char* c = format; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      std::fwrite(text->data(), 1, text->size(), diagnostics.err);
      ++text;
      ++c;
    } else if (c[0] == '%' && c[1] == 'd') {
      std::fprintf(diagnostics.err, "%d", number);
      ++c;
    } else {
      std::fputc(*c, diagnostics.err);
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

Node* lookup_node(Graph& graph, std::string_view name) {
  NameData data = 0;
  if (hash_lookup(graph.name_table, name, &data) == 0) return nullptr;
  return reinterpret_cast<Node*>(data);
}

/// A new node on node_list, entered in the name table under its own name copy.
Node* create_node(Graph& graph, std::string_view name) {
  Node* node = graph.new_node();
  node->name = graph.memory.xstrdup(name);
  node->name_length = static_cast<uint32_t>(name.size());
  hash_insert(graph.name_table, name_of(node), reinterpret_cast<NameData>(node));
  push_front(&graph.node_list, node);
  ++graph.node_count;
  return node;
}

/// Makes `group` a super-node and links it to its member.
void join_group(Graph& graph, Node* group, Node* member) {
  group->state = -1;
  member->group = group;
  Edge* link = graph.new_edge();
  link->from = group;
  link->to = member;
  link->in_layout = true;
  link_edge(link);
  if (tracing(4)) trace_texts("get_node: Linked '%s' to '%s'\n", {name_of(group), name_of(member)});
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

/// Keeps one body line and handles it as a node line, an edge line or plain text.
void read_line(const Settings& settings, bool postscript, Graph& graph, std::string_view text,
               int32_t line_number) {
  InputLine* line = graph.new_line();
  line->text = text.data();
  line->length = static_cast<uint32_t>(text.size());
  *graph.line_tail = line;
  graph.line_tail = &line->next;
  if (tracing(6)) trace_texts("read_data: line=%s", {text});

  size_t word = text.size();
  LineKind kind = line_kind(settings, postscript, text, word);
  if (word < text.size() && tracing(5)) {
    trace_texts("read_data: last word = %s", {text.substr(word)});
  }
  if (kind == LineKind::node) {
    read_node(settings, graph, line, word, line_number);
  } else if (kind != LineKind::plain) {
    read_edge(settings, graph, line, word, line_number, kind == LineKind::unlinked_edge);
  }
}

/// Lines read ahead of the one being handled, and lines taken from the input at once.
constexpr size_t kLinesAhead = 8;
constexpr size_t kBatchLines = 64;

/// Asks the name table for the names of a node or edge line ahead of the line's turn.
/// Only a hint: the line is handled in full when its turn comes.
void prefetch_names(const Settings& settings, bool postscript, const Graph& graph,
                    std::string_view text) {
  size_t word = 0;
  LineKind kind = line_kind(settings, postscript, text, word);
  int names = kind == LineKind::plain ? 0 : kind == LineKind::node ? 1 : 2;
  auto position = static_cast<ptrdiff_t>(word);
  for (int i = 0; i < names; ++i) {
    --position;
    if (!last_word(text, position)) return;
    hash_prefetch(graph.name_table, first_word(text.substr(static_cast<size_t>(position))));
  }
}

struct NumberedLine {
  std::string_view text;
  int32_t number;
};

/// Body lines taken from the input a batch at a time, each copied to the string pool with
/// its line number, so that the names of a line some way ahead can be asked for in the
/// name table while the lines before it are handled.  A batch ends after a line that opens
/// a prolog section, whose lines are then copied from the input.  A read error is held
/// back until the lines read before it are handled, as it would come line by line.
class LineBatch {
 public:
  LineBatch(LineReader& input, Memory& memory, int32_t& line_count)
      : input_(input), memory_(memory), line_count_(line_count) {
    lines_.reserve(kBatchLines);
  }

  /// Takes the next batch, `first` (already read and counted) ahead of it; false when no
  /// line is left.
  bool fill(std::optional<std::string_view> first) {
    lines_.clear();
    // The pending line lives in the input phase's own buffer for the whole run.
    if (first.has_value()) lines_.push_back({*first, line_count_});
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
      lines_.push_back({std::string_view(memory_.xstrdup(read), read.size()), line_count_});
    }
    return !lines_.empty();
  }

  const std::vector<NumberedLine>& lines() const { return lines_; }

  /// Ends the run with the read error, if one came.
  void end() const {
    if (read_error_) throw *read_error_;
  }

 private:
  LineReader& input_;
  Memory& memory_;
  int32_t& line_count_;
  std::vector<NumberedLine> lines_;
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

Node* get_node(const Settings& settings, Graph& graph, std::string_view text) {
  std::string_view name = first_word(text);
  if (Node* found = lookup_node(graph, name); found != nullptr) return found;
  Node* node = create_node(graph, name);
  if (settings.group_char == 0) return node;

  // A new node's group is looked up, and made when new, whose own group is then looked
  // up in turn.  The nodes made on the way stand at the head of node_list, newest first,
  // and are joined to their groups from the newest back, the deepest group link first.
  int32_t made = 1;
  Node* newest = node;
  Node* group = nullptr;
  for (;;) {
    std::string_view rest = group_name(name_of(newest), settings.group_char);
    if (rest.empty()) break;
    group = lookup_node(graph, rest);
    if (group != nullptr) break;
    newest = create_node(graph, rest);
    ++made;
  }
  Node* member = graph.node_list;
  for (int32_t i = 0; i < made; ++i, member = member->next) {
    if (group != nullptr) join_group(graph, group, member);
    group = member;
  }
  return node;
}

void read_node(const Settings& settings, Graph& graph, InputLine* line, size_t keyword_position,
               int32_t line_number) {
  std::string_view text(line->text, line->length);
  ptrdiff_t position = static_cast<ptrdiff_t>(keyword_position) - 1;
  if (!last_word(text, position)) {
    warning("Line %d: nodename not found! (skipped)\n", line_number);
    return;
  }
  auto name = static_cast<size_t>(position);
  line->node = get_node(settings, graph, text.substr(name));
  line->length = static_cast<uint32_t>(name);
  if (tracing(4)) {
    trace_texts("read_node: nodename %s has adress %d\n", {name_of(line->node)},
                line->node->serial);
  }
}

void read_edge(const Settings& settings, Graph& graph, InputLine* line, size_t keyword_position,
               int32_t line_number, bool unlinked) {
  std::string_view text(line->text, line->length);
  ptrdiff_t to_name = static_cast<ptrdiff_t>(keyword_position) - 1;
  if (!last_word(text, to_name)) {
    warning("Line %d: edge-to name not found! (skipped)\n", line_number);
    return;
  }
  ptrdiff_t from_name = to_name - 1;
  if (!last_word(text, from_name)) {
    warning("Line %d: edge-from name not found! (skipped)\n", line_number);
    return;
  }
  // The from-node is made first when both are new.
  Node* from = get_node(settings, graph, text.substr(static_cast<size_t>(from_name)));
  Node* to = get_node(settings, graph, text.substr(static_cast<size_t>(to_name)));
  line->length = static_cast<uint32_t>(from_name);

  Edge* edge = graph.new_edge();
  edge->from = from;
  edge->to = to;
  // Self-loops and "-" edges are drawn but take no part in the layout.  Without grouping
  // the first placement pass works from the reader's list of edges, and the node lists
  // are linked only when a step needs them; group links go on the lists at once.
  if (from != to && !unlinked) {
    edge->in_layout = true;
    if (settings.group_char == 0) {
      graph.edge_ends.emplace_back(from->serial, to->serial);
      graph.lists_linked = false;
    } else {
      link_edge(edge);
    }
  }
  line->edge = edge;
  if (tracing(4)) {
    trace_texts("read_edge: edge from %s to %s has adress %d\n", {name_of(from), name_of(to)},
                edge->serial);
  }
}

void copy_resident_prolog(LineReader& input, std::optional<std::string_view> line,
                          int32_t& line_count, Output& output) {
  bool ended = false;
  if (line.has_value() && !line->empty()) {
    output.write(*line);
    ended = line->starts_with("%%EndProlog");
  }
  std::string_view next;
  while (!ended) {
    if (!input.next(next)) {
      warning("Unexpected end of file while inside Prolog!\n");
      return;
    }
    output.write(next);
    ++line_count;
    ended = next.starts_with("%%EndProlog");
  }
}

void read_data(const Settings& settings, bool postscript, Graph& graph, LineReader& input,
               std::optional<std::string_view> pending_line, int32_t& line_count,
               Output& output) {
  graph.name_table = hash_create(graph.memory, graph.entry_pool, "nodetable", kNodeTableBuckets, 0);
  graph.line_tail = &graph.line_list;

  LineBatch batch(input, graph.memory, line_count);
  for (bool more = batch.fill(pending_line); more; more = batch.fill(std::nullopt)) {
    const std::vector<NumberedLine>& lines = batch.lines();
    for (size_t i = 0; i < lines.size() && i < kLinesAhead; ++i) {
      prefetch_names(settings, postscript, graph, lines[i].text);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + kLinesAhead < lines.size()) {
        prefetch_names(settings, postscript, graph, lines[i + kLinesAhead].text);
      }
      const NumberedLine& line = lines[i];
      if (line.text.starts_with("%%BeginProlog")) {
        copy_resident_prolog(input, line.text, line_count, output);
      } else {
        read_line(settings, postscript, graph, line.text, line.number);
      }
    }
  }
  batch.end();
  // Every name is read: the finding index gives its room to the layout.
  hash_drop_index(graph.name_table);
}

}  // namespace corvinal
