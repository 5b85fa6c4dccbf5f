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

/// The point texts of the nodes by serial, each written once in one sweep over the node
/// records, so that the edge lines, which name their ends in any order and each node about
/// four times, copy them from an array half the size of the records.  An edge holds its
/// ends' serials, so that their records are not read.  Used only when every node is named:
/// an edge line leaves out a nameless end, which would need its record, and a text that
/// does not fit its room is not kept.
class NodePoints {
 public:
  /// A node's point as PointWriter writes it, both blanks included.
  struct Text {
    uint8_t length;
    char text[23];
  };

  /// Writes the texts unless `gather` is false, when none are used.
  NodePoints(const Graph& graph, PointWriter& points, bool gather) {
    if (!gather) return;
    int32_t made = graph.nodes.made();
    texts_.resize(static_cast<size_t>(made) + 1);
    bool fit = true;
    graph.nodes.for_each_block([&](const Node* records, size_t count, int32_t first) {
      for (size_t index = 0; index < count && first + static_cast<int32_t>(index) <= made;
           ++index) {
        const Node& node = records[index];
        if (!fit || node.name == nullptr) {
          fit = false;
          continue;
        }
        char point[kPointRoom];
        auto length = static_cast<size_t>(points.put(point, &node) - point);
        if (length > sizeof(Text::text)) {
          fit = false;
          continue;
        }
        Text& text = texts_[static_cast<size_t>(first) + index];
        text.length = static_cast<uint8_t>(length);
        std::memcpy(text.text, point, length);
      }
    });
    usable_ = fit && made > 0;
    if (!usable_) texts_.clear();
  }

  bool usable() const { return usable_; }

  const Text& of(int32_t serial) const { return texts_[static_cast<size_t>(serial)]; }

  /// Writes the point of the node with serial `serial`; needs kPointRoom.
  char* put(char* at, int32_t serial) const {
    const Text& text = of(serial);
    std::memcpy(at, text.text, sizeof text.text);
    return at + text.length;
  }

 private:
  bool usable_ = false;
  LargeArray<Text> texts_;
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
void put_edge_path(BodyWriter& writer, PointWriter& points, const Graph& graph, const Edge* edge) {
  const RoutePoints& routes = graph.routes;
  // The path runs in the direction the input gives, whatever the layout made of it.
  const Node* start = graph.node(edge->reversed ? edge->to : edge->from);
  const Node* end = graph.node(edge->reversed ? edge->from : edge->to);
  writer.wrote(points.put(writer.room(kPointRoom), start));
  for (const RoutePoint& point : routes.of(edge)) {
    writer.wrote(points.put(writer.room(kPointRoom), point));
  }
  if (end->name != nullptr) writer.wrote(points.put(writer.room(kPointRoom), end));
}

void put_line(BodyWriter& writer, const Graph& graph, const InputLine* line,
              std::string_view text, const Settings& settings, PointWriter& points,
              const NodePoints& places, const int32_t* ends) {
  // Kept text is data: it may hold '%' or NUL bytes and is copied as it stands.
  if (line->kind == InputLine::Kind::node) {
    const std::string& keyword = settings.node_keyword;
    char* at = writer.room(text.size() + 1 + kPointRoom + keyword.size() + 1);
    at = put_text(at, text);
    *at++ = ' ';
    at = places.usable() ? places.put(at, line->item) : points.put(at, graph.node_of(*line));
    at = put_text(at, keyword);
    *at++ = '\n';
    writer.wrote(at);
  } else if (line->kind == InputLine::Kind::edge) {
    writer.put(text);
    const Edge* edge = graph.edge_of(*line);
    if (ends != nullptr) {
      // Every node is named and no edge has route points: the path is its two ends.
      writer.wrote(places.put(writer.room(kPointRoom), ends[edge->reversed ? 1 : 0]));
      writer.wrote(places.put(writer.room(kPointRoom), ends[edge->reversed ? 0 : 1]));
    } else {
      put_edge_path(writer, points, graph, edge);
    }
    const std::string& keyword = settings.edge_keyword;
    char* at = put_text(writer.room(keyword.size() + 1), keyword);
    *at++ = '\n';
    writer.wrote(at);
  } else {
    writer.put(text);
  }
}

constexpr int32_t kLinesAhead = 8;
/// Room for the ends of the lines from the one written to the one looked at ahead.
constexpr int32_t kEndsKept = 16;
static_assert(kEndsKept > kLinesAhead);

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
  // Without route nodes every node is named unless grouping made nameless ones; the
  // point texts are written then, and the writing finds out.
  NodePoints places(graph, points, !settings.route_edges && !settings.tidy);
  // The serials of the ends of the edge lines looked at ahead, by line number.
  int32_t ends[kEndsKept][2];
  // The lines lie in input order in memory but their nodes do not: the nodes of a line a
  // few lines ahead, or their point texts, are fetched into the cache while this one is
  // written.  (The fetches stand in the loop itself: in a function of their own, which has
  // no effect, g++ drops them.)
  for (int32_t number = 1; number <= graph.line_count(); ++number) {
    if (number + kLinesAhead <= graph.line_count()) {
      const InputLine& ahead = *graph.line(number + kLinesAhead);
      // The point texts of the node lines lie in line order.
      if (!places.usable())
        if (Node* node = graph.node_of(ahead)) __builtin_prefetch(node);
      if (Edge* edge = graph.edge_of(ahead)) {
        if (places.usable()) {
          int32_t* ahead_ends = ends[(number + kLinesAhead) % kEndsKept];
          ahead_ends[0] = edge->from;
          ahead_ends[1] = edge->to;
          __builtin_prefetch(&places.of(ahead_ends[0]));
          __builtin_prefetch(&places.of(ahead_ends[1]));
        } else {
          __builtin_prefetch(graph.from(edge));
          __builtin_prefetch(graph.to(edge));
        }
      }
    }
    const InputLine* line = graph.line(number);
    int32_t* line_ends = nullptr;
    if (places.usable() && line->kind == InputLine::Kind::edge) {
      line_ends = ends[number % kEndsKept];
      // The first lines were not looked at ahead.
      if (number <= kLinesAhead) {
        const Edge* edge = graph.edge_of(*line);
        line_ends[0] = edge->from;
        line_ends[1] = edge->to;
      }
    }
    put_line(writer, graph, line, texts.next(*line), settings, points, places, line_ends);
  }
  if (postscript && settings.emit_showpage) writer.put("showpage\n");
  writer.flush();
  output.close(diag);
}

}  // namespace corvinal
