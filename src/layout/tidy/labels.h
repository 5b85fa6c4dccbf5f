#pragma once
// Node labels under the tidy layout: the label string and outline a node line gives, and
// the size of that outline in units of the label font size.

#include <string>
#include <string_view>
#include <vector>

namespace corvinal::tidy {

/// plain: sized like a box, but only its label is drawn.
enum class Shape { dot, box, round, ellipse, diamond, circle, plain };

/// What a node line draws, measured with the label font size as unit (1 em).
struct Outline {
  Shape shape = Shape::dot;
  /// Half extents of the outline along the page's x and y axes.
  double ha = 0;
  double hb = 0;
};

/// The label and shape that a node line's kept text gives the prolog's node procedure:
/// the last one or two tokens, a string (the label) and a literal name (the shape).
struct NodeText {
  bool has_label = false;
  /// The label's lines, escapes decoded.
  std::vector<std::string> lines;
  /// The literal name given, without its slash; empty when none.
  std::string shape_name;
};

NodeText parse_node_text(std::string_view kept);

/// The label lines of an edge line's kept text: the string that ends it, if one does.
NodeText parse_edge_text(std::string_view kept);

/// The literal name of a "/nodeshape /name def" line, or empty when the line sets none.
std::string nodeshape_setting(std::string_view line);

/// The text as the prolog shows it in ISO Latin-1: a valid UTF-8 sequence becomes its
/// character, or "?" when the character is outside Latin-1 (the C1 controls too); any
/// other byte stands for itself.
std::string latin1_text(std::string_view text);

/// The width of a text in Helvetica at size 1, ISO Latin-1 encoding, after decoding it
/// as latin1_text does.
double helvetica_width(std::string_view text);

/// The box of the ink of a text (decoded as latin1_text does) in Helvetica at size 1,
/// from its origin on the baseline; false when no glyph of it has ink.
bool helvetica_ink(std::string_view text, double& x0, double& y0, double& x1, double& y1);

/// The outline at label size 1, as the prolog draws it, of a node whose line keeps
/// `kept`: `default_shape` is the /nodeshape in effect ("box" unless the body sets one).
/// Measured straight from the text, without making the label's lines.
Outline node_outline_of(std::string_view kept, const std::string& default_shape);

/// The half extents of a shape around a label block tw wide and th high, at size 1.
void shape_extents(Shape shape, double tw, double th, double& ha, double& hb);

}  // namespace corvinal::tidy
