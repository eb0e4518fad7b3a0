// Counting and looking up a key against the rules written out step by step.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>

#include "answer_key.h"
#include "memfile.h"
#include "reference.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Codes in front move the input onto the edges of the reader's blocks: pages, and the
  // block at 258048.
  constexpr size_t kPads[] = {0, 0, 0, 0, 4096 - 20, 12288 - 20, 258048 - 20};
  size_t pad = kPads[in.ConsumeIntegralInRange<size_t>(0, std::size(kPads) - 1)];
  // One buffer for every input, so that the codes are not allocated and cleared again.
  static std::string bytes;
  bytes.assign(pad, static_cast<char>(kAnswerCodes[0]));
  bytes += in.ConsumeRemainingBytesAsString();
  fuzz::MemFile file(bytes);
  TextFile f;
  std::string err;
  FUZZ_CHECK(f.open(file.path(), &err));
  std::int64_t question_count = count_entries(f);
  FUZZ_CHECK(question_count == reference::count_entries(bytes));
  reference::Reader r{bytes};
  auto from = static_cast<std::int64_t>(pad > 0 ? pad - 40 : 1);
  for (std::int64_t q = from; q <= std::min<std::int64_t>(question_count + 2, from + 400); ++q)
    FUZZ_CHECK(answer_for(f, q) == answer_digit(r.read_at(q - 1)));
  return 0;
}
