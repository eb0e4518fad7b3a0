// What the other commands ask of a lab's attempt record: what check says of its contents.
#include "record_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attempt_record.h"
#include "harness.h"
#include "record_reader.h"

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
      {"a few starts more than the class's", class_and_loop(kFloodPerDay - 1), 0, ""},
      {"a loop of starts", class_and_loop(kFloodStarts), 0,
       "mal started 50 attempts never finished (of 50 in all): a loop, which fills the "
       "record; mend: ask mal why"},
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

// A flood is judged against what a test needs, whatever the others did: a flooder beside
// one honest student, or alone, is named with the count, and finished attempts count too.
TEST(RecordFindings, AFloodIsNamedWhateverTheOthersDid) {
  harness::TempDir dir;
  std::string path = dir.file(kRecordFile);
  std::string bob = line("bob", kDay + 5, 1) + line("bob", kDay + 50, 1, 12);
  std::string starts, a_week;
  for (int n = 0; n < 120; ++n) starts += line("ann", kDay + 60 + n, 100 + n);
  auto finished = [](std::int64_t count) {
    std::string record;
    for (int n = 0; n < count; ++n)
      record += line("ann", kDay + 60 + n, 100 + n) + line("ann", kDay + 61 + n, 100 + n, 9);
    return record;
  };
  // Honest practice: a few attempts a day for a week, 35 in all.
  for (int n = 0; n < 35; ++n)
    a_week += line("ann", kDay + n / 5 * 86400 + n, 100 + n) +
              line("ann", kDay + n / 5 * 86400 + n + 1, 100 + n, 9);
  std::string capped =
      "@1\tcapped\t2026-12-24T09:30:00Z\t1097\tann\tpts/3\t9\tb1\t-\t"
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
  struct Case {
    const char* name;
    std::string record;
    const char* says;  // "" for nothing
  };
  const Case cases[] = {
      {"starts beside one attempt", bob + starts,
       "ann started 120 attempts never finished (of 120 in all): a loop, which fills the "
       "record; mend: ask ann why\n"},
      {"starts alone", starts, "ann started 120 attempts never finished"},
      {"finished attempts in a day", bob + finished(kFloodPerDay),
       "ann took 40 attempts on 2026-12-24 (40 in all), where a test needs a few a day"},
      {"one attempt short of a flood", bob + finished(kFloodPerDay - 1), ""},
      {"a week of practice", bob + a_week, ""},
      {"stopped at the share", bob + starts + capped,
       "quizgate stopped recording their attempts at their share of the record, and no other "
       "student's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(kRecordFile, c.record);
    std::string said = messages(record_findings(path, 0));
    EXPECT_EQ(said.find("bob"), std::string::npos) << said;
    if (*c.says == '\0')
      EXPECT_EQ(said, "");
    else
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

// The marks of a record from before them and since: old lines read as ever, a nospace
// mark's count and times reported, and a mark no attempt.
TEST(RecordFindings, OldLinesAndTheNewMarksReadTogether) {
  harness::TempDir dir;
  std::string path = dir.file(kRecordFile);
  // Lines as the record held them before the marks, written out by hand.
  std::string old =
      "@1\tstart\t2026-12-24T09:00:00Z\t1097\tann\tpts/3\t9\t0123456789ab\t-\t"
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
      "@1\tfinish\t2026-12-24T09:10:00Z\t1097\tann\tpts/3\t9\t0123456789ab\t15\t"
      "1:1:1,2:1:1,3:1:1,4:1:1,5:1:1,6:1:1,7:1:1,8:1:1,9:1:1,10:1:1,11:1:1,12:1:1,13:1:1,"
      "14:1:1,15:1:1\n";
  std::string nospace =
      "@1\tnospace\t2026-12-24T10:00:00Z\t1098\tbob\tpts/4\t12\t0123456789ab\t-\t"
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
  std::string later = nospace;
  later.replace(later.find("10:00"), 5, "11:30");
  std::string record = old + nospace + line("bob", kDay + 40000, 3) + later;
  dir.write(kRecordFile, record);
  RecordContents read = read_record(record);
  EXPECT_EQ(read.unreadable, 0);
  ASSERT_EQ(read.attempts.size(), 2u);
  EXPECT_EQ(read.attempts[0].score, 15);
  EXPECT_EQ(read.attempts[0].user, "ann");
  std::string said = messages(record_findings(path, 0));
  EXPECT_NE(said.find("short free space 2 times, first at 2026-12-24 10:00 UTC, last at "
                      "2026-12-24 11:30 UTC"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace quizgate
