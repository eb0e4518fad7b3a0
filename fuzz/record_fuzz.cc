// Reading any attempt record: every attempt read is one a line can hold, read in pieces or
// whole alike, no report passes a control byte on, and a whole line after whatever bytes
// end in a line feed reads back as it was written.
#include <cmath>
#include <string>
#include <vector>

#include "attempt_record.h"
#include "memfile.h"
#include "quiz_statistics.h"
#include "record_reader.h"
#include "results.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  RecordContents read = read_record(bytes);
  AttemptFilter all;
  for (const Attempt& a : read.attempts) {
    FUZZ_CHECK(a.score >= -1 && a.score <= kTestLength);
    FUZZ_CHECK(a.started >= 0 || a.finished >= 0);
  }
  std::vector<Attempt> finished = chosen_attempts(read.attempts, all, AttemptChoice::kAll);
  for (const QuestionStats& q : question_stats(finished))
    FUZZ_CHECK(q.right <= q.asked && q.facility >= 0 && q.facility <= 100 &&
               q.standard_deviation.value_or(0) >= 0 && q.effective_weight.value_or(0) >= 0 &&
               std::fabs(q.discrimination_index.value_or(0)) <= 100 + 1e-6 &&
               q.discriminative_efficiency.value_or(0) <= 100 + 1e-6);
  TestSummary t = test_summary(read.attempts, all, AttemptChoice::kHighest);
  FUZZ_CHECK(t.all_count == static_cast<std::int64_t>(finished.size()) &&
             t.internal_consistency.value_or(0) <= 100 + 1e-6);
  std::string table = student_table(student_rows(read.attempts, all, AttemptChoice::kHighest),
                                    AttemptChoice::kHighest);
  std::string csv = attempts_csv(read.attempts, all);
  // No report passes a control byte of the record on (line feeds end its lines).
  for (const std::string* report : {&table, &csv})
    for (char c : *report) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
  FUZZ_CHECK(chosen_attempts(read.attempts, all, AttemptChoice::kAll).size() <=
             read.attempts.size());

  // Read in pieces, the record gives what it gives whole.
  std::vector<Attempt> pieces;
  RecordReader reader([&](Attempt&& a) { pieces.push_back(std::move(a)); });
  size_t piece = 1 + size % 97;
  for (size_t at = 0; at < bytes.size(); at += piece)
    reader.feed(std::string_view(bytes).substr(at, piece));
  reader.end();
  FUZZ_CHECK(pieces.size() == read.attempts.size());
  FUZZ_CHECK(reader.counts().fragments == read.fragments &&
             reader.counts().unreadable == read.unreadable);
  RecordReader whole([](Attempt&&) {});
  whole.feed(bytes);
  whole.end();
  FUZZ_CHECK(reader.counts().no_space == whole.counts().no_space &&
             reader.counts().capped.size() == whole.counts().capped.size());

  RecordEvent e;
  e.time = 1798070400;
  e.uid = 4242;
  e.user = bytes.substr(0, 40);  // any bytes as a name
  e.terminal = "/dev/pts/1";
  e.pid = 99999999;
  e.build = "fuzzfuzzfuzz";
  for (int n = 1; n <= kTestLength; ++n) e.asked[n] = n;
  RecordContents after = read_record(bytes + "\n" + record_line(e));
  FUZZ_CHECK(!after.attempts.empty());
  const Attempt& last = after.attempts.back();
  FUZZ_CHECK(last.user == (e.user.empty() ? "4242" : e.user) || e.user.empty());
  FUZZ_CHECK(last.build == e.build && last.started == e.time && last.score == -1);

  // A student's mark after whatever bytes names that student, and is no attempt. The line
  // feed that ends the bytes may make a mark of their last line.
  e.mark = Mark::kCapped;
  RecordReader ended([](Attempt&&) {}), marked([](Attempt&&) {});
  ended.feed(bytes + "\n");
  ended.end();
  marked.feed(bytes + "\n" + record_line(e));
  marked.end();
  const RecordCounts& c = marked.counts();
  FUZZ_CHECK(c.capped.size() == ended.counts().capped.size() + 1);
  FUZZ_CHECK(c.capped.back().user == (e.user.empty() ? "4242" : e.user) &&
             c.capped.back().time == e.time);
  return 0;
}
