/*
 * Turns DOT text held in memory into the node and edge lines corvinal reads, plus messages about
 * what got lost on the way. cgraph parses the text through a memory reader; the graph is then
 * walked for subgraphs, each node is given a usable name, and nodes are written before edges.
 * Losses is filled by the walk and by both writers, so it is reported last, while the graph is
 * still open. cgraph's error function, default attributes and the report pointer are state of the
 * whole process, so conversions must not overlap.
 */
#include "dot2corvinal/convert.h"

#include <graphviz/cgraph.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <unordered_set>
#include <vector>

#include "dot2corvinal/arena.h"
#include "dot2corvinal/label.h"

namespace dot2corvinal {

namespace {

constexpr std::string_view kProgram = "dot2corvinal: ";
constexpr std::string_view kFirstLine = "%!PS-Adobe-3.0 EPSF-3.0\n";
/// corvinal reads lines of at most 4095 bytes, the newline included.
constexpr size_t kMaxLine = 4094;
/// Longer names are replaced, so that two names always leave room for a label.
constexpr size_t kMaxName = 1000;

// ---- reading with cgraph

/// What cgraph reports, in the pieces it hands to the error function.
std::string* library_report = nullptr;

// Text arrives here in fragments, so it is only joined; append_report() splits it into lines
// later. Outside read_graph() the pointer is null and the text is dropped.
int collect_report(char* piece) {
  if (library_report != nullptr) library_report->append(piece);
  return 0;
}

struct MemoryInput {
  std::string_view text;
  size_t at = 0;
};

// Hands over at most `size` bytes and moves `at` on: with 5000 bytes left and a size of 4096, the
// calls give 4096, 904 and then 0, which cgraph takes as the end of the input. The position lives
// in MemoryInput, so a second agread() goes on with the rest.
int read_memory(void* channel, char* buffer, int size) {
  auto* input = static_cast<MemoryInput*>(channel);
  size_t count = std::min(input->text.size() - input->at, size_t(size));
  if (count > 0) std::memcpy(buffer, input->text.data() + input->at, count);
  input->at += count;
  return int(count);
}
int put_nothing(void*, const char*) { return 0; }
int flush_nothing(void*) { return 0; }

Agiodisc_t memory_io = {read_memory, put_nothing, flush_nothing};
// With the arena as its memory, a graph's names and attribute values live until agclose(), and the
// string views taken from them in this code are good for just as long.
Agdisc_t memory_discipline = {&arena_memory, &AgIdDisc, &memory_io};

/// cgraph's report as message lines: "Error: " is dropped, warnings keep their word.
void append_report(std::string& messages, std::string_view report) {
  // A last line without a newline is taken whole, since find() then gives npos. "Error: x" becomes
  // "dot2corvinal: x", and empty lines vanish.
  while (!report.empty()) {
    size_t end = report.find('\n');
    std::string_view line = report.substr(0, end);
    report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    if (line.substr(0, 7) == "Error: ") line.remove_prefix(7);
    if (line.empty()) continue;
    messages += kProgram;
    messages += line;
    messages += '\n';
  }
}

/// Reads one graph; cgraph's messages go to `report`.  A null result with `failed` false
/// is the end of the input.
Agraph_t* read_graph(MemoryInput& input, std::string& report, bool& failed) {
  library_report = &report;
  // The error level is cgraph's own global and only rises, so without this reset an earlier
  // failure would make this read fail too.
  agreseterrors();
  Agraph_t* graph = agread(&input, &memory_discipline);
  // agerrors() is the highest level reported: warnings are 0, errors 1.
  failed = agerrors() > 0;
  // cgraph can return a graph although it reported an error; such a graph is closed here, so
  // callers get either a graph read without errors or null.
  if (graph != nullptr && failed) {
    agclose(graph);
    graph = nullptr;
  }
  if (failed) {
    // A parse that ran out of parser stack leaves tokens in cgraph's scanner, which the
    // next read would take for its own: a read of nothing takes them.
    MemoryInput nothing;
    std::string ignored;
    library_report = &ignored;
    if (Agraph_t* stale = agread(&nothing, &memory_discipline)) agclose(stale);
    // Whatever the extra read complained about goes to `ignored`, and its error level must not
    // remain either. `failed` was settled before it.
    agreseterrors();
  }
  library_report = nullptr;
  return graph;
}

Agsym_t* attribute(Agraph_t* graph, int kind, const char* name) {
  // With a null value agattr() only looks the attribute up and does not declare it; the result is
  // null when the graph has none of that name.
  return agattr(graph, kind, const_cast<char*>(name), nullptr);
}

std::string_view value(void* object, Agsym_t* symbol) {
  // An attribute the graph never declared reads the same as one that is set to nothing, so callers
  // need one test only.
  return symbol == nullptr ? std::string_view() : agxget(object, symbol);
}

// ---- names

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// A name corvinal reads back as the same single word before its keyword.
bool safe_name(std::string_view name) {
  // A leading '%' would start a PostScript comment, and the two keywords would be read as the end
  // of a line's operands. A name of 1000 bytes passes, one of 1001 does not.
  if (name.empty() || name.size() > kMaxName || name[0] == '%' || name == "node" || name == "edge")
    return false;
  // White space would split the name in two, and parentheses delimit PostScript strings.
  for (char c : name)
    if (is_white(c) || c == '(' || c == ')') return false;
  return true;
}

/// "n" and a decimal number without leading zeros: the form of the names given out.
bool generated_form(std::string_view name) {
  // "n12" has this form; "n", "n0" and "n012" do not, and so can never clash with a name that
  // NameMap gives out.
  if (name.size() < 2 || name[0] != 'n' || name[1] == '0') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- outlines

enum class Outline { box, round, ellipse, diamond, circle, plain };

std::string_view outline_word(Outline outline) {
  switch (outline) {
    case Outline::box:
      return "/box";
    case Outline::round:
      return "/round";
    case Outline::ellipse:
      return "/ellipse";
    case Outline::diamond:
      return "/diamond";
    case Outline::circle:
      return "/circle";
    case Outline::plain:
      return "/plain";
  }
  return "/box";
}

/// The outline of a DOT shape; false for a shape that is drawn as a box for want of its own.
bool outline_of(std::string_view shape, Outline& outline) {
  // The empty name stands for a node without a shape, which DOT draws as an ellipse. Matching is
  // by exact case. "record" is absent, so it comes out as a box and is reported as one, whereas
  // "Mrecord" has the round outline.
  static constexpr std::pair<std::string_view, Outline> shapes[] = {
      {"", Outline::ellipse},
      {"ellipse", Outline::ellipse},
      {"oval", Outline::ellipse},
      {"box", Outline::box},
      {"rect", Outline::box},
      {"rectangle", Outline::box},
      {"square", Outline::box},
      {"circle", Outline::circle},
      {"doublecircle", Outline::circle},
      {"point", Outline::circle},
      {"diamond", Outline::diamond},
      {"Mrecord", Outline::round},
      {"plaintext", Outline::plain},
      {"plain", Outline::plain},
      {"none", Outline::plain}};
  for (const auto& [name, mapped] : shapes) {
    if (shape == name) {
      outline = mapped;
      return true;
    }
  }
  outline = Outline::box;
  return false;
}

/// Whether a style list holds "rounded", and whether it holds anything else.
void read_style(std::string_view style, bool& rounded, bool& other) {
  // The flags are only ever set, not cleared, so the caller can gather `other` over all nodes but
  // must start `rounded` at false for each. "rounded, setlinewidth(2)" sets both: the second word
  // ends at the parenthesis, and its argument is skipped.
  size_t i = 0;
  while (i < style.size()) {
    while (i < style.size() && (style[i] == ',' || is_white(style[i]))) ++i;
    size_t start = i;
    while (i < style.size() && style[i] != ',' && style[i] != '(' && !is_white(style[i])) ++i;
    std::string_view word = style.substr(start, i - start);
    if (i < style.size() && style[i] == '(') {
      size_t close = style.find(')', i);
      // An unclosed parenthesis swallows the rest of the list, which also makes sure that the loop
      // ends.
      i = close == std::string_view::npos ? style.size() : close + 1;
    }
    if (word == "rounded") {
      rounded = true;
    } else if (!word.empty() || start < i) {
      // A parenthesis without a word before it still counts as a style; the end of the list after
      // a trailing comma does not, because nothing was consumed.
      other = true;
    }
  }
}

// ---- what is not carried over

struct Losses {
  std::set<std::string> box_shapes;
  std::set<std::string> ranks;
  bool clusters = false;
  bool ports = false;
  bool html = false;
  bool node_style = false;
  size_t cut_labels = 0;
};

/// rank values and clusters of every subgraph, walked with a stack of its own.
void walk_subgraphs(Agraph_t* root, Losses& losses) {
  Agsym_t* rank = attribute(root, AGRAPH, "rank");
  // An explicit stack keeps deeply nested subgraphs from using up the call stack.
  std::vector<Agraph_t*> stack{root};
  while (!stack.empty()) {
    Agraph_t* graph = stack.back();
    stack.pop_back();
    std::string_view rank_value = value(graph, rank);
    if (!rank_value.empty()) losses.ranks.insert(std::string(rank_value));
    // Only the first seven bytes count, as in Graphviz, so "cluster_a" matches. The root is left
    // out: a whole graph that is called "cluster1" groups nothing.
    if (graph != root && std::strncmp(agnameof(graph), "cluster", 7) == 0) losses.clusters = true;
    for (Agraph_t* sub = agfstsubg(graph); sub != nullptr; sub = agnxtsubg(sub))
      stack.push_back(sub);
  }
}

std::string joined(const std::set<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

/// Attributes of one kind that the conversion does not read, as "node attributes a, b".
std::string unread_attributes(Agraph_t* graph, int kind, const char* what,
                              std::initializer_list<std::string_view> read) {
  // It goes by declarations, not by values: an attribute counts as soon as the graph declares it
  // for this kind, however many objects set it. The set sorts the names, so the message does not
  // depend on the order of declaration.
  std::set<std::string> names;
  for (Agsym_t* s = agnxtattr(graph, kind, nullptr); s != nullptr; s = agnxtattr(graph, kind, s))
    if (std::find(read.begin(), read.end(), std::string_view(s->name)) == read.end())
      names.insert(s->name);
  if (names.empty()) return "";
  return std::string(what) + (names.size() == 1 ? " attribute " : " attributes ") + joined(names);
}

void report_losses(Agraph_t* graph, const Losses& losses, std::string& messages) {
  auto say = [&](const std::string& line) { messages += std::string(kProgram) + line + '\n'; };
  std::string_view rankdir = value(graph, attribute(graph, AGRAPH, "rankdir"));
  // Only these three directions lose something; "TB" or no rankdir matches no entry and stays
  // silent.
  static constexpr std::pair<std::string_view, std::string_view> turns[] = {
      {"LR", "-r1 draws the levels from left to right"},
      {"RL", "-r3 draws the levels from right to left"},
      {"BT", "-r2 draws the levels from bottom to top"}};
  for (const auto& [direction, hint] : turns)
    if (rankdir == direction)
      say("rankdir=" + std::string(direction) + " is not carried over; corvinal " +
          std::string(hint));
  for (const std::string& rank : losses.ranks) say("rank=" + rank + " is not carried over");
  if (losses.clusters) say("clusters are not carried over; their nodes are drawn ungrouped");
  if (losses.ports) say("ports are not carried over; edges join the nodes themselves");
  if (!losses.box_shapes.empty()) say("shapes drawn as boxes: " + joined(losses.box_shapes));
  if (losses.html) say("HTML labels are reduced to their text");
  // What is left over from all three kinds goes into a single message, its parts joined by "; ".
  std::string unread;
  for (const std::string& part :
       {unread_attributes(graph, AGRAPH, "graph", {"rankdir", "rank"}),
        unread_attributes(graph, AGNODE, "node", {"label", "shape", "style"}),
        unread_attributes(graph, AGEDGE, "edge", {"label", "tailport", "headport"})})
    if (!part.empty()) unread += (unread.empty() ? "" : "; ") + part;
  if (losses.node_style)
    unread += (unread.empty() ? "" : "; ") + std::string("node styles other than rounded");
  if (!unread.empty()) say("not carried over: " + unread);
  if (losses.cut_labels > 0)
    say(std::to_string(losses.cut_labels) +
        (losses.cut_labels == 1 ? " label was" : " labels were") +
        " cut to fit corvinal's lines of 4095 bytes");
}

// ---- writing

/// The name corvinal sees for each node, by the node's sequence number.
class NameMap {
 public:
  explicit NameMap(Agraph_t* graph) {
    // Names of the generated form that nodes already have are collected first, since a clash could
    // otherwise come from a node further on. With nodes "a b", "n1" and "c(d", the first skips n1
    // and becomes n2, and the last becomes n3.
    std::unordered_set<std::string_view> taken;
    for (Agnode_t* n = agfstnode(graph); n != nullptr; n = agnxtnode(graph, n)) {
      std::string_view name = agnameof(n);
      if (safe_name(name) && generated_form(name)) taken.insert(name);
    }
    size_t k = 0;
    for (Agnode_t* n = agfstnode(graph); n != nullptr; n = agnxtnode(graph, n)) {
      std::string_view name = agnameof(n);
      if (!safe_name(name)) {
        do {
          given_.emplace_back(1, 'n');
          given_.back() += std::to_string(++k);
        } while (taken.count(given_.back()) > 0);
        name = given_.back();
      }
      size_t seq = AGSEQ(n);
      // Sequence numbers may have gaps and come in any order, so the vector grows to fit the
      // number at hand, at least doubling to keep the copying low.
      if (seq >= names_.size()) names_.resize(std::max(seq + 1, 2 * names_.size()));
      names_[seq] = name;
    }
  }
  std::string_view operator[](Agnode_t* n) const { return names_[AGSEQ(n)]; }

 private:
  std::vector<std::string_view> names_;
  // Owns the names given out. A deque, because appending leaves its elements where they are; in a
  // vector, growth would move short strings and leave the views in names_ dangling.
  std::deque<std::string> given_;
};

/// Appends the label string, cut to `limit` bytes; counts a cut.
void put_label(std::string& out, std::string_view text, size_t limit, Losses& losses) {
  if (!append_ps_string(out, text, limit)) ++losses.cut_labels;
  out += ' ';
}

// cgraph names an anonymous graph itself, with a leading '%'; labels see an empty name instead.
std::string_view graph_name(Agraph_t* graph) {
  std::string_view name = agnameof(graph);
  return !name.empty() && name[0] == '%' ? std::string_view("") : name;
}

void write_nodes(Agraph_t* graph, const NameMap& names, std::string& out, Losses& losses) {
  Agsym_t* label = attribute(graph, AGNODE, "label");
  Agsym_t* shape = attribute(graph, AGNODE, "shape");
  Agsym_t* style = attribute(graph, AGNODE, "style");
  std::string text;
  for (Agnode_t* n = agfstnode(graph); n != nullptr; n = agnxtnode(graph, n)) {
    std::string_view shape_name = value(n, shape);
    Outline outline;
    if (!outline_of(shape_name, outline)) losses.box_shapes.insert(std::string(shape_name));
    bool rounded = false;
    read_style(value(n, style), rounded, losses.node_style);
    // Rounding applies to boxes alone, including shapes that became a box for want of their own
    // outline; a rounded ellipse stays an ellipse.
    if (rounded && outline == Outline::box) outline = Outline::round;
    const std::string_view word = outline_word(outline);
    const std::string_view name = names[n];
    out += word;
    out += ' ';
    // The pointer itself is kept because aghtmlstr() recognises an HTML label by cgraph's own
    // string, not by its characters; a copy would not do.
    char* label_value = label == nullptr ? nullptr : agxget(n, label);
    if (shape_name == "point") {
      text.clear();
    } else if (label_value != nullptr && aghtmlstr(label_value)) {
      losses.html = true;
      html_text(label_value, text);
    } else {
      LabelNames escapes;
      escapes.object = agnameof(n);
      escapes.graph = graph_name(graph);
      label_text(label_value == nullptr ? "\\N" : label_value, escapes,
                 shape_name == "record" || shape_name == "Mrecord", text);
    }
    // The room left after the outline word, two spaces, the name and " node". For "/box" and the
    // name "a" that is 4094 - 4 - 1 - 1 - 1 - 5 = 4082. The longest words and a name of kMaxName
    // bytes still leave 3079, so the unsigned subtraction cannot wrap.
    put_label(out, text, kMaxLine - word.size() - 1 - 1 - name.size() - 5, losses);
    out += name;
    out += " node\n";
  }
}

void write_edges(Agraph_t* graph, const NameMap& names, std::string& out, Losses& losses) {
  std::vector<Agedge_t*> edges;
  // Going by outgoing edges meets each edge once, at its tail.
  for (Agnode_t* n = agfstnode(graph); n != nullptr; n = agnxtnode(graph, n))
    for (Agedge_t* e = agfstout(graph, n); e != nullptr; e = agnxtout(graph, e)) edges.push_back(e);
  // The file's order: cgraph numbers edges as it creates them.
  std::sort(edges.begin(), edges.end(),
            [](Agedge_t* a, Agedge_t* b) { return AGSEQ(a) < AGSEQ(b); });
  Agsym_t* label = attribute(graph, AGEDGE, "label");
  Agsym_t* tailport = attribute(graph, AGEDGE, "tailport");
  Agsym_t* headport = attribute(graph, AGEDGE, "headport");
  const std::string_view arrow = agisdirected(graph) ? "->" : "--";
  std::string text, edge_name;
  for (Agedge_t* e : edges) {
    if (!value(e, tailport).empty() || !value(e, headport).empty()) losses.ports = true;
    // The line carries the mapped names, so that they match the node lines; the label below is
    // expanded with the original ones.
    const std::string_view from = names[agtail(e)], to = names[aghead(e)];
    std::string_view label_value = value(e, label);
    // An edge without label text gets no string at all, just its two names and the keyword.
    if (!label_value.empty()) {
      if (aghtmlstr(const_cast<char*>(label_value.data()))) {
        losses.html = true;
        html_text(label_value, text);
      } else {
        std::string_view tail = agnameof(agtail(e)), head = agnameof(aghead(e));
        // Gives "a->b", or "a--b" in an undirected graph. The string is declared outside the loop
        // and assigned anew, so its memory is reused from edge to edge.
        edge_name.assign(tail).append(arrow).append(head);
        LabelNames escapes;
        escapes.graph = graph_name(graph);
        escapes.edge = edge_name;
        escapes.tail = tail;
        escapes.head = head;
        label_text(label_value, escapes, false, text);
      }
      // The same sum for an edge line: two names, two spaces and " edge". Two names of 1000 bytes
      // leave 2087 for the label.
      put_label(out, text, kMaxLine - from.size() - 1 - to.size() - 5 - 1, losses);
    }
    out += from;
    out += ' ';
    out += to;
    out += " edge\n";
  }
}

}  // namespace

// On a NUL byte or a failed first read the status is 1 and there are only messages, no output.
// Trouble after the first graph is reported too, but does not touch the status.
Conversion convert(std::string_view dot) {
  Conversion result;
  static bool defaults_set = false;
  if (!defaults_set) {
    // As in Graphviz's own programs, a node without a label shows its name.
    agattr(nullptr, AGNODE, const_cast<char*>("label"), const_cast<char*>("\\N"));
    // Warnings are let through as well as errors, and both go to collect_report() rather than to
    // standard error.
    agseterr(AGWARN);
    agseterrf(collect_report);
    defaults_set = true;
  }
  // cgraph's scanner takes a NUL byte for the end of its buffer.
  if (size_t nul = dot.find('\0'); nul != std::string_view::npos) {
    const size_t line = 1 + std::count(dot.begin(), dot.begin() + nul, '\n');
    result.messages = std::string(kProgram) + "NUL byte in line " + std::to_string(line) + "\n";
    result.status = 1;
    return result;
  }
  // cgraph keeps counting lines from one input to the next, so the count starts over here. It is
  // not reset before the second read, whose messages thus go on with the line numbers of the same
  // text.
  agreadline(1);
  MemoryInput input{dot};
  std::string report;
  bool failed = false;
  Agraph_t* graph = read_graph(input, report, failed);
  append_report(result.messages, report);
  if (graph == nullptr) {
    // An input without a graph, or of comments only, gives an empty body.
    result.status = failed ? 1 : 0;
    if (!failed) result.output = kFirstLine;
    return result;
  }

  std::string rest_report;
  // The first graph stays open while the rest is read, and `failed` now speaks of that rest only.
  // The explaining line is added before cgraph's own report, which it introduces.
  if (Agraph_t* next = read_graph(input, rest_report, failed)) {
    result.messages += std::string(kProgram) +
                       "the input holds more than one graph; only the first is converted\n";
    agclose(next);
  } else if (failed) {
    result.messages +=
        std::string(kProgram) + "only the first graph is converted; what follows it is not read:\n";
  }
  append_report(result.messages, rest_report);

  Losses losses;
  walk_subgraphs(graph, losses);
  const NameMap names(graph);
  result.output = kFirstLine;
  result.output.reserve(dot.size() + dot.size() / 2);
  write_nodes(graph, names, result.output, losses);
  write_edges(graph, names, result.output, losses);
  report_losses(graph, losses, result.messages);
  // `names` holds views into the graph and must not be used from here on; the result has its own
  // copies of the text.
  agclose(graph);
  return result;
}

}  // namespace dot2corvinal
