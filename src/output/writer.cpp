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
#include "output/number_format.h"

namespace corvinal {

namespace {

/// The body is gathered here and handed to the stream in pieces of about this size.
constexpr size_t kFlushSize = 1 << 16;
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

/// Writes a node's page position, each number followed by a blank, into kPointRoom bytes
/// at `at`.
char* put_point(char* at, const Transform& transform, const Node* node) {
  const char* end = at + kPointRoom;
  float x, y;
  transform_point(transform, node->x, node->y, x, y);
  at = put_number(at, end, x);
  *at++ = ' ';
  at = put_number(at, end, y);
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
  const char* end = at + kPointRoom;
  at = put_number(at, end, std::fabs(x0 - x1));
  *at++ = ' ';
  at = put_number(at, end, std::fabs(y0 - y1));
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
