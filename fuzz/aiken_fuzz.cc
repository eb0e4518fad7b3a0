#include "source_fuzz.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SourceQuestion> qs;
  std::vector<SourceMessage> errors;
  bool ok = read_aiken(std::string_view(reinterpret_cast<const char*>(data), size), &qs, &errors);
  FUZZ_CHECK(ok == errors.empty());
  if (ok) fuzz::check_round_trip(qs);
  return 0;
}
