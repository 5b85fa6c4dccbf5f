#include "postscript/box.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <ctime>
#include <utility>

#include "base/diagnostics.h"

namespace corvinal {

namespace {

struct Media {
  const char* name;
  const char* size;  ///< "width,height" in points, portrait
};

/// Searched in this order; the first name that is a prefix of the text wins.
constexpr Media media_table[] = {
    {"letter", "612,792"},  {"legal", "612,1008"},    {"tabloid", "792,1224"},
    {"ledger", "792,1224"}, {"executive", "522,756"}, {"monarch", "279,540"},
    {"c5", "459,649"},      {"b4", "728,1032"},       {"b5", "499,708"},
    {"dl", "312,624"},
};

/// 297 mm in points: the long side of A4.
constexpr double kA4LongSide = 841.8897637795276;

/// Beyond this many points a corner is refused: the scale factors and the nodedist points
/// of a drawing would leave single precision.
constexpr double kLargestCoordinate = 1e37;

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

/// A finite coordinate within the range the transformation can work with.
bool fits(float value) { return std::isfinite(value) && std::fabs(value) <= kLargestCoordinate; }

/// The text of a message: a header line's line end stays out of the quotes.
std::string shown(const char* text) {
  std::string_view view(text);
  if (view.ends_with("\n")) view.remove_suffix(1);
  if (view.ends_with("\r")) view.remove_suffix(1);
  return std::string(view);
}

[[noreturn]] void illegal_box_spec(const char* text, const Diagnostics& diag) {
  diag.error_exit("Illegal box spec '%s'!\n", shown(text).c_str());
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Turns separators into blanks and finds up to four fields; the text is cut after the
/// fourth.  Returns the number of fields found.
int split_fields(char* text, char* field[4], const Diagnostics& diag) {
  int count = 0;
  char* p = text;
  while (*p != '\0' && count < 4) {
    if (is_separator(*p)) {
      *p++ = ' ';
      continue;
    }
    field[count] = p;
    if (diag.tracing(4)) diag.debug_msg("Bounding box string [%d] = '%s'\n", count, p);
    ++count;
    while (*p != '\0' && !is_separator(*p)) ++p;
  }
  *p = '\0';
  return count;
}

/// The upper-right corner of an ISO A size; "l" as third or fourth character means landscape.
void a_size_corner(const char* upper_right, BoundingBox& box, const Diagnostics& diag) {
  long n = std::strtol(upper_right + 1, nullptr, 10);
  if (n < 0 || n > 12) illegal_box_spec(upper_right, diag);
  const double root2 = std::sqrt(2.0);
  const double long_side = kA4LongSide * std::pow(root2, static_cast<double>(4 - n));
  const double short_side = long_side / root2;
  const bool landscape = upper_right[2] == 'l' || (upper_right[2] != '\0' && upper_right[3] == 'l');
  box.Xur = static_cast<float>(landscape ? long_side : short_side);
  box.Yur = static_cast<float>(landscape ? short_side : long_side);
}

/// The upper-right corner of a named medium, portrait unless "l" follows the name.
void media_corner(const char* upper_right, BoundingBox& box, const Diagnostics& diag) {
  for (const Media& media : media_table) {
    const size_t length = std::strlen(media.name);
    if (std::strncmp(media.name, upper_right, length) != 0) continue;
    std::sscanf(media.size, "%f,%f", &box.Xur, &box.Yur);
    if (upper_right[length] == 'l') std::swap(box.Xur, box.Yur);
    return;
  }
  diag.error_exit("Don't know what `%s' media is!\n", shown(upper_right).c_str());
}

}  // namespace

void parse_box(const Settings& settings, const std::optional<std::string>& box_line,
               BoundingBox& box, const Diagnostics& diag) {
  // Own copy: the fields are cut and lower-cased in place.  A NUL ends the text.
  const std::string given = settings.box_spec ? *settings.box_spec : box_line ? *box_line : "a4";
  std::string buffer(given.c_str());
  char* text = buffer.data();
  if (diag.tracing(2)) diag.debug_msg("Box specification got as '%s'\n", text);

  char* field[4] = {};
  const int count = split_fields(text, field, diag);
  if (count == 0) illegal_box_spec(given.c_str(), diag);

  char* upper_right = field[0];
  if (count >= 3) {
    if (std::sscanf(field[0], "%f %f", &box.Xll, &box.Yll) != 2) illegal_box_spec(field[0], diag);
    upper_right = field[2];
  } else {
    box.Xll = 0;
    box.Yll = 0;
  }

  for (char* p = upper_right; *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');

  if (is_digit(upper_right[0])) {
    if (std::sscanf(upper_right, "%f %f", &box.Xur, &box.Yur) != 2)
      illegal_box_spec(field[0], diag);
  } else if (upper_right[0] == 'a' && is_digit(upper_right[1])) {
    a_size_corner(upper_right, box, diag);
  } else {
    media_corner(upper_right, box, diag);
  }

  // "%f" also reads "inf", "nan" and numbers beyond single precision.
  if (!fits(box.Xll) || !fits(box.Yll) || !fits(box.Xur) || !fits(box.Yur))
    illegal_box_spec(field[0], diag);

  if (box.Xur < box.Xll) std::swap(box.Xll, box.Xur);
  if (box.Yur < box.Yll) std::swap(box.Yll, box.Yur);
  if (diag.tracing(2))
    diag.debug_msg("Used bounding box: %g %g %g %g\n", static_cast<double>(box.Xll),
                   static_cast<double>(box.Yll), static_cast<double>(box.Xur),
                   static_cast<double>(box.Yur));
}

namespace {

/// The 24-character local time, "Wed Jun 30 21:49:08 1993", with a newline.
std::string local_time_text() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return format_text("%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[(local.tm_wday % 7 + 7) % 7],
                     kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, 1900 + local.tm_year);
}

/// A name as it may stand in a header comment: a control byte would end the comment line
/// and let the rest of the name into the document, so each one becomes "?".
std::string comment_text(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

}  // namespace

void write_epsf_header(const Settings& settings, const std::string& program_name,
                       int32_t line_count, const BoundingBox& box, Output& output) {
  FILE* out = output.stream();
  const std::string date = local_time_text();
  // The count includes the pending line, so a lone "%!PS" line still gets the version line.
  if (line_count <= 2) std::fprintf(out, "%%!PS-Adobe-3.0 EPSF-3.0\n");
  std::fprintf(out, "%%%%Creator: %s\n", comment_text(program_name).c_str());
  std::fprintf(out, "%%%%Title: input file %s\n", comment_text(settings.input_name).c_str());
  std::fprintf(out, "%%%%BoundingBox: %g %g %g %g\n", static_cast<double>(box.Xll),
               static_cast<double>(box.Yll), static_cast<double>(box.Xur),
               static_cast<double>(box.Yur));
  std::fprintf(out, "%%%%CreationDate: %s\n\n", date.c_str());
}

}  // namespace corvinal
