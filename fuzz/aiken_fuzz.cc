/*
 * Hands each fuzz input to fuzz_source as Aiken text.
 */
#include "source_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quizgate::fuzz::fuzz_source(data, size, quizgate::SourceFormat::kAiken);
}
