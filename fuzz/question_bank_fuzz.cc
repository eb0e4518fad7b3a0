// Indexing a bank and showing its texts against the rules written out step by step.
#include <fuzzer/FuzzedDataProvider.h>

#include "memfile.h"
#include "question_bank.h"
#include "reference.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto kolvo = in.ConsumeIntegralInRange<std::int64_t>(1, 200);
  std::string bytes = in.ConsumeRemainingBytesAsString();
  fuzz::MemFile file(bytes);
  TextFile g;
  std::string err;
  FUZZ_CHECK(g.open(file.path(), &err));
  std::vector<std::int64_t> fast, slow;
  bool ok = build_positions(g, kolvo, &fast);
  FUZZ_CHECK(ok == reference::build_positions(bytes, kolvo, &slow));
  if (ok) FUZZ_CHECK(fast == slow);
  for (size_t q = 1; q < fast.size(); ++q)
    FUZZ_CHECK(question_text(g, fast[q]) == reference::question_text(bytes, fast[q]));
  return 0;
}
