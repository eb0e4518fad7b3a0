// Counting and looking up a key. count_entries takes the key whole; the count as stated is
// the first k from 1 on at which read_at(k) is end of file, and it is held against those
// reads. A read at k inside a run of 13s reads as the read at the run's first 13, so only
// the offsets that start a run or hold another byte are read: each read then walks its own
// run alone, and the check stays linear in the key's size however many 13s it holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>

#include "answer_key.h"
#include "memfile.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Codes in front move the input onto the edges of the reader's blocks.
  constexpr std::int64_t kPads[] = {0, 0, 0, 0, TextFile::kBlock - 20, 2 * TextFile::kBlock - 20};
  std::int64_t pad = kPads[in.ConsumeIntegralInRange<size_t>(0, std::size(kPads) - 1)];
  // One buffer for every input, so that the codes are not allocated and cleared again.
  static std::string bytes;
  bytes.assign(static_cast<size_t>(pad), static_cast<char>(kAnswerCodes[0]));
  bytes += in.ConsumeRemainingBytesAsString();
  auto end = static_cast<std::int64_t>(bytes.size());
  auto at = [&](std::int64_t k) {
    return static_cast<unsigned char>(bytes[static_cast<size_t>(k)]);
  };
  fuzz::MemFile file(bytes);
  TextFile f;
  std::string err;
  FUZZ_CHECK(f.open(file.path(), &err));
  std::int64_t question_count = count_entries(f);
  FUZZ_CHECK(question_count >= 1);
  TextFile reads;
  FUZZ_CHECK(reads.open(file.path(), &err));
  FUZZ_CHECK(reads.read_at(question_count) == kEof);
  // The codes in front read as themselves: the reads from just before the input on.
  for (std::int64_t k = std::max<std::int64_t>(1, pad - 2); k < question_count; ++k)
    if (k == 1 || at(k - 1) != 13) FUZZ_CHECK(reads.read_at(k) != kEof);

  // The answer of question q is the code at q - 1, read past any 13s, or '?' for any other
  // byte.
  auto from = std::max<std::int64_t>(1, pad - 40);
  for (std::int64_t q = from; q <= std::min(question_count + 2, from + 400); ++q) {
    char digit = answer_for(f, q);
    if (q > end || at(q - 1) == 26) {
      FUZZ_CHECK(digit == '?');
    } else if (at(q - 1) == 13) {
      FUZZ_CHECK(digit == answer_for(f, q + 1));
    } else {
      const auto* code = std::find(kAnswerCodes.begin(), kAnswerCodes.end(), at(q - 1));
      FUZZ_CHECK(digit == (code == kAnswerCodes.end()
                               ? '?'
                               : static_cast<char>('1' + (code - kAnswerCodes.begin()))));
    }
  }
  return 0;
}
