#pragma once
// Helpers for the rendering tests: shell commands, and the pixels Ghostscript draws.

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvinal::testing {

struct CommandResult {
  int status = -1;
  std::string output;  ///< standard output and standard error together
};

/// Runs a shell command and collects what it writes.
inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// Puts a text in single quotes for the shell.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool have_ghostscript() { return run_command("command -v gs").status == 0; }

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A fresh directory for one test.
inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("corvinal_render_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

/// A picture rendered from an EPS file, cropped to its bounding box.
/// A run of examples/runs.txt: the name of its picture and corvinal's arguments.
struct ExampleRun {
  std::string name;
  std::vector<std::string> args;
};

inline void PrintTo(const ExampleRun& run, std::ostream* os) { *os << run.name; }

/// The runs of examples/runs.txt in its order; lines starting with '#' are comments.
inline std::vector<ExampleRun> example_runs() {
  std::vector<ExampleRun> runs;
  std::istringstream in(read_text(std::filesystem::path(CORVINAL_SOURCE_DIR) / "examples/runs.txt"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') continue;
    runs.push_back({w[0], {w.begin() + 1, w.end()}});
  }
  return runs;
}

struct Raster {
  int width = 0;
  int height = 0;
  double dpi = 72;
  double llx = 0;  ///< page coordinates of the lower-left corner
  double lly = 0;
  std::vector<unsigned char> rgb;

  /// True when the pixel under the page point (x, y) is clearly not white.
  bool dark_at(double x, double y) const {
    int col = static_cast<int>(std::floor((x - llx) * dpi / 72));
    int row = height - 1 - static_cast<int>(std::floor((y - lly) * dpi / 72));
    if (col < 0 || col >= width || row < 0 || row >= height) return false;
    const unsigned char* p = &rgb[(static_cast<size_t>(row) * width + col) * 3];
    return p[0] + p[1] + p[2] < 3 * 160;
  }

  int dark_pixels() const {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] + rgb[i + 1] + rgb[i + 2] < 3 * 160;
    return n;
  }
};

/// Renders `eps` with Ghostscript into a raw PPM picture; `messages` gets what it says.
inline Raster render_ppm(const std::filesystem::path& eps, double dpi, double llx, double lly,
                         CommandResult* messages) {
  Raster raster;
  raster.dpi = dpi;
  raster.llx = llx;
  raster.lly = lly;
  std::filesystem::path ppm = eps;
  ppm.replace_extension(".ppm");
  *messages = run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r" +
                          std::to_string(static_cast<int>(dpi)) +
                          " -sOutputFile=" + quoted(ppm.string()) + " " + quoted(eps.string()));
  std::string data = read_text(ppm);
  // The header: "P6", width, height and the largest value, with "#" comment lines.
  size_t at = 0;
  auto next_field = [&]() {
    for (;;) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      if (at >= data.size() || data[at] != '#') break;
      while (at < data.size() && data[at] != '\n') ++at;
    }
    size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (next_field() != "P6") return Raster{};
  raster.width = std::atoi(next_field().c_str());
  raster.height = std::atoi(next_field().c_str());
  if (next_field() != "255" || raster.width <= 0 || raster.height <= 0) return Raster{};
  ++at;  // the single blank before the pixels
  size_t size = static_cast<size_t>(raster.width) * raster.height * 3;
  if (data.size() < at + size) return Raster{};
  raster.rgb.assign(data.begin() + at, data.begin() + at + size);
  return raster;
}

}  // namespace corvinal::testing
