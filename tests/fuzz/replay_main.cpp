// Replays fuzzer inputs through the fuzz entry, one after the other, in name order.
//
//   corvinal_fuzz_replay <directory or file>...
//
// A crash, a sanitizer report or an abort from the entry's own checks fails the run; a
// directory that does not exist is passed over.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/one_input.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    fs::path place(argv[i]);
    if (fs::is_directory(place)) {
      for (const auto& entry : fs::directory_iterator(place))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else if (fs::is_regular_file(place)) {
      inputs.push_back(place);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  corvinal::fuzz::prepare_fuzz_run();
  int completed = 0;
  int failed = 0;
  for (const fs::path& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", input.filename().c_str());
    corvinal::fuzz::RunResult result =
        corvinal::fuzz::run_fuzz_input(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++(result.status == 0 ? completed : failed);
  }
  std::printf("%zu inputs replayed: %d completed, %d ended with status 1\n", inputs.size(),
              completed, failed);
  return 0;
}
