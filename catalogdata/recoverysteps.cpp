// The registered recovery steps of the files kept beside the catalog's.
#include <catalogdata/recoverysteps.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<void (*)()>& Steps() {
  static std::vector<void (*)()> steps;
  return steps;
}

}  // namespace

void AddRecoveryStep(void (*step)()) {
  if (std::find(Steps().begin(), Steps().end(), step) == Steps().end()) Steps().push_back(step);
}

void RunRecoverySteps() {
  for (void (*step)() : Steps()) step();
}
