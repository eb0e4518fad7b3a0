// Indexing a bank and showing its texts, held against the two operations as they are
// stated, one read_at or read_next of the same file at a time: the scan for the starts
// (offset by offset, a start after each read of 177) and the copy of a text (read_at of
// each offset while the read_next after it is not 177, up to the physical end).
//
// Those reads take the bytes after an offset once for every 13 before them. The rule they
// follow says that every offset of a run of 13s reads as the run's first, and that the
// read_next after each of them lands on the same byte: so where the byte before an offset
// is 13, its reads are those of the offset before, and only a run's first offset is read.
// Each check then walks each byte a bounded number of times.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>

#include "data_file_checks.h"
#include "memfile.h"
#include "question_bank.h"

using namespace quizgate;

namespace {

// A UTF-8 bank's text as it reads, as the rule states it: from the start, a 0xFF followed
// by 0x31 is one byte 177, and any other byte is itself.
std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool pair = text[i] == '\xff' && i + 1 < text.size() && text[i + 1] == '\x31';
    out.push_back(pair ? static_cast<char>(kSeparator) : text[i]);
    if (pair) ++i;
  }
  return out;
}

struct ByReads {
  TextFile& g;
  const std::string& bytes;

  bool after_13(std::int64_t k) const { return k >= 1 && bytes[static_cast<size_t>(k - 1)] == 13; }

  // The offsets c from `from` on (where the bytes before are no separators and no 13s) at
  // which read_at(c) is 177: the scan's hits.
  std::vector<std::int64_t> hits(std::int64_t from) {
    std::vector<std::int64_t> out;
    int read = kEof;
    for (std::int64_t c = from; c <= std::ssize(bytes); ++c) {
      if (c == from || !after_13(c)) read = g.read_at(c);
      if (read == kSeparator) out.push_back(c);
    }
    return out;
  }

  // The copy of the text that starts at pos.
  std::string question_text(std::int64_t pos) {
    std::string out;
    int look = g.read_at(pos), shown = kEof;
    for (std::int64_t first = pos; look != kSeparator; ++pos) {
      if (pos > first && after_13(pos)) {
        if (shown != kEof) out.push_back(static_cast<char>(shown));
        continue;  // the same reads as at pos - 1, after which look was not 177
      }
      std::int64_t k = pos;  // whether only 13s are left before the physical end
      while (k < std::ssize(bytes) && bytes[static_cast<size_t>(k)] == 13) ++k;
      if (k >= std::ssize(bytes)) break;
      shown = g.read_at(pos);
      if (shown != kEof) out.push_back(static_cast<char>(shown));
      look = g.read_next();
    }
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto question_count = in.ConsumeIntegralInRange<std::int64_t>(1, 200);
  // Filler without separators in front moves the input onto the edge of the reader's first
  // block, in one input of 48. The filler shows as it stands, so the copy by reads starts
  // after it; the module's own copy walks it byte by byte, so that one input with it costs
  // some fifty without, and as one of 11 it took most of the target's time.
  constexpr std::int64_t kPads[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 4096 - 40};
  auto pick = in.ConsumeIntegralInRange<size_t>(0, 47);
  std::int64_t pad = pick == 47 ? TextFile::kBlock - 40 : kPads[pick % std::size(kPads)];
  // One buffer for every input, so that the filler is not allocated and cleared again.
  static std::string bytes;
  bytes.assign(static_cast<size_t>(pad), 'x');
  bytes += in.ConsumeRemainingBytesAsString();
  fuzz::MemFile file(bytes);
  TextFile g, r;
  std::string err;
  FUZZ_CHECK(g.open(file.path(), &err));
  FUZZ_CHECK(r.open(file.path(), &err));
  ByReads reads{r, bytes};

  // Question 1 starts at 0, and question n at 2 just after the (n - 1)th hit.
  std::vector<std::int64_t> all = {0};
  for (std::int64_t c : reads.hits(std::max<std::int64_t>(pad, 1))) all.push_back(c + 1);
  auto total = std::ssize(all);
  std::vector<std::int64_t> position;
  bool ok = build_positions(g, question_count, &position);
  FUZZ_CHECK(ok == (question_count <= total));
  if (ok)
    FUZZ_CHECK(std::equal(position.begin() + 1, position.end(), all.begin(),
                          all.begin() + question_count));
  FUZZ_CHECK(count_texts(g, question_count) == std::min(question_count, total));

  for (std::int64_t q = 1; q <= std::min(question_count, total); ++q) {
    std::int64_t start = all[static_cast<size_t>(q - 1)];
    std::string shown = question_text(g, start);
    if (q == 1 && pad > 0) {
      FUZZ_CHECK(shown.compare(0, static_cast<size_t>(pad), bytes, 0, static_cast<size_t>(pad)) ==
                 0);
      FUZZ_CHECK(shown.substr(static_cast<size_t>(pad)) == reads.question_text(pad));
    } else {
      FUZZ_CHECK(shown == reads.question_text(start));
    }
    // As a UTF-8 bank's text (the bytes after the filler, as above): its reading, and the
    // escape of what that gives, which holds no byte 177 and reads as it again.
    std::string text = q == 1 ? shown.substr(static_cast<size_t>(pad)) : shown;
    std::string read = unescaped(text);
    unescape_utf8_bank(&text);
    FUZZ_CHECK(text == read);
    std::string escaped;
    escape_utf8_bank(text, &escaped);
    FUZZ_CHECK(escaped.find(static_cast<char>(kSeparator)) == std::string::npos);
    unescape_utf8_bank(&escaped);
    FUZZ_CHECK(escaped == text);
  }

  // check tells a bank short of the key's count, and one of at least two texts more.
  std::vector<Finding> found = bank_findings(g, question_count);
  auto says = [&](const char* what) {
    return std::any_of(found.begin(), found.end(),
                       [&](const Finding& f) { return f.message.find(what) != std::string::npos; });
  };
  FUZZ_CHECK(says("fewer texts than the key's") == (question_count > total));
  FUZZ_CHECK(says("more texts than the key's") == (question_count + 2 <= total));

  // A run's form: only a few starts kept, every other text only counted, up to the last
  // text the bank holds and one beyond.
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
