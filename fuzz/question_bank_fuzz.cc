// Indexing a bank and showing its texts against the rules written out step by step.
#include <fuzzer/FuzzedDataProvider.h>

#include <iterator>

#include "data_file_checks.h"
#include "memfile.h"
#include "question_bank.h"
#include "reference.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto question_count = in.ConsumeIntegralInRange<std::int64_t>(1, 200);
  // Filler without separators in front moves the input onto the edges of the reader's
  // blocks and of the scan's pieces: pages, 16 KiB and, in one input of 48, the block at
  // 258048. Each check walks every byte of that filler, so one input with it costs some
  // fifty without; as one of 12 it took most of the target's time, and as one of 48 it is
  // still tried as many times a second as then.
  constexpr size_t kPads[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 4096 - 40, 16384 - 40};
  auto pick = in.ConsumeIntegralInRange<size_t>(0, 47);
  size_t pad = pick == 47 ? 258048 - 40 : kPads[pick % std::size(kPads)];
  // One buffer for every input, so that the filler is not allocated and cleared again.
  static std::string bytes;
  bytes.assign(pad, 'x');
  bytes += in.ConsumeRemainingBytesAsString();
  fuzz::MemFile file(bytes);
  TextFile g;
  std::string err;
  FUZZ_CHECK(g.open(file.path(), &err));
  std::vector<std::int64_t> fast, slow;
  bool ok = build_positions(g, question_count, &fast);
  FUZZ_CHECK(ok == reference::build_positions(bytes, question_count, &slow));
  if (ok) FUZZ_CHECK(fast == slow);
  // The first text starts with the filler, which holds no 13, 26 or separator and so shows
  // as it stands: it is held against the rule for the bytes after the filler, which then
  // walks them alone, not the filler's 258 KB byte by byte a second time for each input.
  for (size_t q = 1; q < fast.size(); ++q) {
    std::string shown = question_text(g, fast[q]);
    if (q == 1) {
      FUZZ_CHECK(shown.size() >= pad && shown.compare(0, pad, bytes, 0, pad) == 0);
      FUZZ_CHECK(shown.substr(pad) == reference::question_text(bytes.substr(pad), 0));
    } else {
      FUZZ_CHECK(shown == reference::question_text(bytes, fast[q]));
    }
    // As a UTF-8 bank's text (the bytes after the filler, as above): its reading, and the
    // escape of what that gives, which holds no byte 177 and reads as it again.
    std::string text = q == 1 ? shown.substr(pad) : shown;
    std::string read = reference::unescaped(text);
    unescape_utf8_bank(&text);
    FUZZ_CHECK(text == read);
    std::string escaped;
    escape_utf8_bank(text, &escaped);
    FUZZ_CHECK(escaped.find(static_cast<char>(kSeparator)) == std::string::npos);
    unescape_utf8_bank(&escaped);
    FUZZ_CHECK(escaped == text);
  }

  // A run's form: only a few starts kept, every other piece of the bank only counted, up
  // to the last text the bank holds and one beyond.
  std::vector<std::int64_t> all = reference::texts(bytes);
  auto total = static_cast<std::int64_t>(all.size());
  FUZZ_CHECK(count_texts(g, question_count) == std::min(question_count, total));
  FUZZ_CHECK(reference::messages(bank_findings(g, question_count)) ==
             reference::bank_findings(bytes, question_count));
  for (std::int64_t k : {question_count, total, total + 1}) {
    std::vector<std::int64_t> asked = {k, 1, (k + 1) / 2}, starts(3);
    bool whole = build_positions(g, k, asked, starts);
    FUZZ_CHECK(whole == (k <= total));
    if (!whole) continue;
    for (size_t i = 0; i < asked.size(); ++i)
      FUZZ_CHECK(starts[i] == all[static_cast<size_t>(asked[i] - 1)]);
  }
  return 0;
}
