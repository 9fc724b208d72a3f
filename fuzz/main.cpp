// libFuzzer's entry point for the target named at build time.
#include <fuzz/fuzz.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTarget target = FuzzTargetNamed(SHELVOX_FUZZ_TARGET);
  if (!target) std::abort();
  return target(data, size);
}
