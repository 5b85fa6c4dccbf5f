#include "output/writer.h"

#include <algorithm>
#include <bit>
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
/// Room for a number kept for reuse: every "%.4g" text of a float fits.
constexpr size_t kKeptNumberRoom = 16;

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

/// Writes the page positions of layout points.  One of the two page coordinates depends on
/// the level alone unless the drawing is turned by other than quarter turns (y, or x when it
/// is turned by one).  Its text is kept for each level with the value it was made for, and
/// taken again when the same value comes back: route points come level after level along
/// each edge and by the million on a drawing with long edges, and a large graph has many
/// named nodes on each level.  The other coordinate of a route point keeps the text of the
/// last one.
class PointWriter {
 public:
  PointWriter(const Transform& transform, int32_t max_level)
      : transform_(transform),
        by_level_(transform.m21 == 0   ? Coordinate::y
                  : transform.m11 == 0 ? Coordinate::x
                                       : Coordinate::none),
        texts_(by_level_ == Coordinate::none ? 0 : static_cast<size_t>(max_level) + 1) {}

  /// Writes a node's point, each number followed by a blank; needs kPointRoom.
  char* put(char* at, const Node* node) {
    const char* end = at + kPointRoom;
    float x, y;
    transform_point(transform_, node->x, node->y, x, y);
    at = by_level_ == Coordinate::x ? put_level_number(at, end, x, node->y)
                                    : put_number(at, end, x);
    *at++ = ' ';
    at = by_level_ == Coordinate::y ? put_level_number(at, end, y, node->y)
                                    : put_number(at, end, y);
    *at++ = ' ';
    return at;
  }

  /// The same for a route point.
  char* put(char* at, const RoutePoint& point) {
    const char* end = at + kPointRoom;
    float x, y;
    transform_point(transform_, point.x, point.y, x, y);
    at = by_level_ == Coordinate::x ? put_level_number(at, end, x, point.y)
                                    : put_repeated_number(at, end, x);
    *at++ = ' ';
    at = by_level_ == Coordinate::y ? put_level_number(at, end, y, point.y)
                                    : put_repeated_number(at, end, y);
    *at++ = ' ';
    return at;
  }

 private:
  enum class Coordinate { none, x, y };
  struct LevelText {
    uint32_t bits = 0;
    /// 0 while no text is kept.
    uint8_t length = 0;
    char text[kKeptNumberRoom];
  };

  char* put_level_number(char* at, const char* limit, float value, int32_t level) {
    if (level < 0 || static_cast<size_t>(level) >= texts_.size())
      return put_number(at, limit, value);
    return put_kept_number(at, limit, value, texts_[static_cast<size_t>(level)]);
  }

  /// The other coordinate of a route point: the points of an edge that runs straight
  /// down share it, so the text of the last one is kept.
  char* put_repeated_number(char* at, const char* limit, float value) {
    return put_kept_number(at, limit, value, last_);
  }

  /// Takes the text kept in `kept` when it was made for `value`, else writes the number
  /// and keeps its text there.
  char* put_kept_number(char* at, const char* limit, float value, LevelText& kept) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    if (kept.length == 0 || kept.bits != bits) {
      char* end = put_number(at, limit, value);
      auto length = static_cast<size_t>(end - at);
      if (length > sizeof kept.text) return end;
      std::memcpy(kept.text, at, length);
      kept.bits = bits;
      kept.length = static_cast<uint8_t>(length);
      return end;
    }
    // The room asked for holds a whole kept text.
    std::memcpy(at, kept.text, sizeof kept.text);
    return at + kept.length;
  }

  const Transform& transform_;
  Coordinate by_level_;
  std::vector<LevelText> texts_;
  LevelText last_;
};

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
/// its route points, to the node named second; each point is followed by a blank.  A
/// nameless end is a route node whose point is among the route points already.
void put_edge_path(BodyWriter& writer, PointWriter& points, const RoutePoints& routes,
                   const Edge* edge) {
  // The path runs in the direction the input gives, whatever the layout made of it.
  const Node* start = edge->reversed ? edge->to : edge->from;
  const Node* end = edge->reversed ? edge->from : edge->to;
  writer.wrote(points.put(writer.room(kPointRoom), start));
  for (const RoutePoint& point : routes.of(edge)) {
    writer.wrote(points.put(writer.room(kPointRoom), point));
  }
  if (end->name != nullptr) writer.wrote(points.put(writer.room(kPointRoom), end));
}

void put_line(BodyWriter& writer, const Graph& graph, const InputLine* line,
              std::string_view text, const Settings& settings, PointWriter& points) {
  // Kept text is data: it may hold '%' or NUL bytes and is copied as it stands.
  if (line->kind == InputLine::Kind::node) {
    const std::string& keyword = settings.node_keyword;
    char* at = writer.room(text.size() + 1 + kPointRoom + keyword.size() + 1);
    at = put_text(at, text);
    *at++ = ' ';
    at = points.put(at, graph.node_of(*line));
    at = put_text(at, keyword);
    *at++ = '\n';
    writer.wrote(at);
  } else if (line->kind == InputLine::Kind::edge) {
    writer.put(text);
    put_edge_path(writer, points, graph.routes, graph.edge_of(*line));
    const std::string& keyword = settings.edge_keyword;
    char* at = put_text(writer.room(keyword.size() + 1), keyword);
    *at++ = '\n';
    writer.wrote(at);
  } else {
    writer.put(text);
  }
}

constexpr int32_t kLinesAhead = 8;

}  // namespace


void write_output(const Settings& settings, bool postscript, const Graph& graph,
                  const Transform& transform, Output& output, const Diagnostics& diag) {
  BodyWriter writer(output.stream());
  if (postscript) {
    if (settings.emit_nodedist) put_nodedist(writer, transform);
    writer.put(settings.curves ? "/makecurves true def\n" : "/makecurves false def\n");
    writer.put(settings.arrows ? "/makearrows true def\n" : "/makearrows false def\n");
  }
  PointWriter points(transform, graph.max_level);
  LineTextCursor texts(graph.texts);
  // The lines lie in input order in memory but their nodes do not: the nodes of a line a
  // few lines ahead are fetched into the cache while this one is written.  (The fetches
  // stand in the loop itself: in a function of their own, which has no effect, g++ drops
  // them.)
  for (int32_t number = 1; number <= graph.line_count(); ++number) {
    if (number + kLinesAhead <= graph.line_count()) {
      const InputLine& ahead = *graph.line(number + kLinesAhead);
      if (Node* node = graph.node_of(ahead)) __builtin_prefetch(node);
      if (Edge* edge = graph.edge_of(ahead)) {
        __builtin_prefetch(edge->from);
        __builtin_prefetch(edge->to);
      }
    }
    const InputLine* line = graph.line(number);
    put_line(writer, graph, line, texts.next(*line), settings, points);
  }
  if (postscript && settings.emit_showpage) writer.put("showpage\n");
  writer.flush();
  output.close(diag);
}

}  // namespace corvinal
