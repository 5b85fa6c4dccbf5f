// libFuzzer entry: the whole program on each input (see one_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/one_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvinal::fuzz::prepare_fuzz_run();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvinal::fuzz::run_fuzz_input(data, size);
  return 0;
}
