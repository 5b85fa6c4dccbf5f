#include "driver/run.h"

int main(int argc, char** argv) {
  // Diagnostics on a closed descriptor 2 would otherwise reach the file opened in its place.
  corvinal::open_closed_standard_descriptors();
  return corvinal::run(argc, argv, corvinal::Streams{});
}
