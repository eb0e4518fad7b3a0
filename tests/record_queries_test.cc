// What the other commands ask of a lab's attempt record: what check says of its contents.
#include "record_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attempt_record.h"
#include "harness.h"

namespace quizgate {
namespace {

constexpr std::int64_t kDay = 1798070400;  // 2026-12-24T00:00:00Z

// An event of user at time t, process p; a finish when score is given (the first score
// answers right).
std::string line(const std::string& user, std::int64_t t, int p, int score = -1) {
  RecordEvent e;
  e.finish = score >= 0;
  e.time = t;
  e.uid = 1000 + user[0];
  e.user = user;
  e.terminal = "pts/3";
  e.pid = p;
  e.build = "b1";
  for (int n = 1; n <= kTestLength; ++n) {
    e.asked[n] = n;
    e.right[n] = '1';
    e.answers[n] = n <= score ? '1' : '2';
  }
  e.score = score < 0 ? 0 : score;
  return record_line(e);
}

// A class of four, one attempt each, and starts never finished by mal.
std::string class_and_loop(int starts) {
  std::string record;
  int p = 1;
  for (const char* user : {"ann", "bob", "cy", "dee"})
    record += line(user, kDay + p, p) + line(user, kDay + p, p, 10), ++p;
  for (int n = 0; n < starts; ++n) record += line("mal", kDay + 100 + n, 1000 + n);
  return record;
}

std::string messages(const std::vector<RecordFinding>& found) {
  std::string s;
  for (const RecordFinding& f : found) s += f.message + "; mend: " + f.mend + "\n";
  return s;
}

TEST(RecordFindings, LoopsOfStartsAStoppedRecordAndTheLimit) {
  harness::TempDir dir;
  std::string path = dir.file(kRecordFile);
  struct Case {
    const char* name;
    std::string record;
    std::int64_t limit;
    const char* says;  // "" for nothing
  };
  std::string stopped =
      "@1\tstopped\t2026-12-24T09:30:00Z\t1097\tann\tpts/3\t9\tb1\t-\t"
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
  const Case cases[] = {
      {"a class", class_and_loop(0), 0, ""},
      {"a few starts more than the class's", class_and_loop(kFloodStarts - 1), 0, ""},
      {"a loop of starts", class_and_loop(kFloodStarts), 0,
       "mal started 50 attempts never finished (a student of this record has 1 attempt in "
       "all, as a rule): a loop of starts, which fills the record; mend: ask mal why"},
      {"stopped at the limit", class_and_loop(0) + stopped, 0,
       "quizgate stopped recording at 2026-12-24 09:30 UTC, at the record's size limit: no "
       "attempt since is in it; mend: raise record_limit in the settings file"},
      {"near the limit", class_and_loop(0), 4096 + 100, "bytes, near its limit of 4196"},
      {"far from the limit", class_and_loop(0), 1 << 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(kRecordFile, c.record);
    std::string said = messages(record_findings(path, c.limit));
    if (*c.says == '\0')
      EXPECT_EQ(said, "");
    else
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  EXPECT_TRUE(record_findings(dir.file("none"), 0).empty());
}

}  // namespace
}  // namespace quizgate
