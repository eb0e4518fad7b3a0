// The record's commands as an instructor runs them: results' options from the command line
// to the exit status, and its reports of a long record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "attempt_record.h"
#include "harness.h"
#include "quiz_statistics.h"
#include "record_queries.h"
#include "record_reader.h"
#include "results.h"

namespace quizgate {
namespace {

constexpr std::int64_t kDay = 1798070400;  // 2026-12-24T00:00:00Z

// An event of user at time t, process p; a finish when score is given (the first score
// answers right).
std::string line(const std::string& user, std::int64_t t, int p, int score = -1,
                 const std::string& build = "b1") {
  RecordEvent e;
  e.finish = score >= 0;
  e.time = t;
  e.uid = 1000 + user[0];
  e.user = user;
  e.terminal = "pts/3";
  e.pid = p;
  e.build = build;
  for (int n = 1; n <= kTestLength; ++n) {
    e.asked[n] = n;
    e.right[n] = '1';
    e.answers[n] = n <= score ? '1' : '2';
  }
  e.score = score < 0 ? 0 : score;
  return record_line(e);
}

// results from the command line: its options' words, the gradebook's map with the logins
// it lacks in the exit status, late finishes, and a login's escape codes never raw.
TEST(ResultsCommand, OptionsMapLateAndEscapes) {
  harness::TempDir dir;
  std::string record = line("ann", kDay + 60, 1) + line("ann", kDay + 600, 1, 12) +
                       line("bob", kDay + 70, 2) + line("bob", kDay + 7200, 2, 15) +
                       line("x\x1b[2J\xe2\x80\xae", kDay + 80, 3) +
                       line("x\x1b[2J\xe2\x80\xae", kDay + 900, 3, 9);
  dir.write(kRecordFile, record);
  dir.write("lab.map", "login,email\nann,ann@uni.example\n");
  // The times below are the machine's local ones: UTC here.
  std::string admin =
      "TZ=UTC " + std::string(QUIZGATE_ADMIN_BIN) + " --dir " + dir.path() + " results ";
  struct Case {
    const char* options;
    int status;
    std::string out;  // all of standard output, or, for a status of 2, a part of stderr
  };
  const Case cases[] = {
      {"", 0,
       "every build: 3 students, 3 attempts started, 3 finished\n"
       "student  started  finished  highest  verdict\n"
       "ann            1         1       12  satisfactory\n"
       "bob            1         1       15  satisfactory\n"
       "x?[2J?         1         1        9  satisfactory\n"},
      {"--until 2026-12-24T01:00", 0,
       "every build, until 2026-12-24T01:00 (2026-12-24 01:00 UTC): 3 students, 3 attempts "
       "started, 2 finished\n"
       "1 attempt started before 2026-12-24T01:00 finished after it, late: not graded "
       "(--late takes them in)\n"
       "student  started  finished  late  highest  verdict\n"
       "ann            1         1     0       12  satisfactory\n"
       "bob            1         0     1        -  -\n"
       "x?[2J?         1         1     0        9  satisfactory\n"},
      {"--csv --until 2026-12-24T01:00", 0, "username,grade\nann,12\nx?[2J?,9\n"},
      {"--csv --until 2026-12-24T01:00 --late --grade percent", 0,
       "username,grade\nann,80\nbob,100\nx?[2J?,60\n"},
      {"--csv --user-map lab.map", 1, "email,grade\nann@uni.example,12\n"},
      {"--count most", 2, "--count takes first, highest, last or all, not 'most'"},
      {"--grade percent", 2, "--grade and --user-map are of the gradebook's CSV: add --csv"},
      {"--csv --grade tenths", 2, "--grade takes points (out of 15) or percent, not 'tenths'"},
      {"--count first --all-attempts", 2, "--all-attempts is --count all"},
      {"--since 2026-12-24T09:00+1", 2,
       "a time is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], the machine's local time unless a zone "
       "follows (Z, +01:00, -0500), not '2026-12-24T09:00+1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    int status = -1;
    std::string out =
        harness::run("cd " + dir.path() + " && " + admin + c.options + " 2>err", &status);
    EXPECT_EQ(status, c.status);
    if (c.status == 2)
      EXPECT_NE(dir.read("err").find(c.out), std::string::npos) << dir.read("err");
    else
      EXPECT_EQ(out, c.out);
  }
  // In Madrid the same instant is an hour later on the clock; a zone written is the zone.
  for (const char* until : {"2026-12-24T02:00", "2026-12-24T01:00Z", "2026-12-24T03:00+02:00"}) {
    SCOPED_TRACE(until);
    std::string out = harness::run("TZ=Europe/Madrid " + std::string(QUIZGATE_ADMIN_BIN) +
                                   " --dir " + dir.path() + " results --until " + until);
    EXPECT_NE(out.find(": 3 students, 3 attempts started, 2 finished\n"), std::string::npos) << out;
    std::string utc = until[16] == 'Z' ? "" : " (2026-12-24 01:00 UTC)";
    EXPECT_TRUE(out.starts_with("every build, until " + std::string(until) + utc + ":")) << out;
  }
  int status = -1;
  harness::run("cd " + dir.path() + " && " + admin + "--csv --user-map lab.map 2>err", &status);
  std::string err = dir.read("err");
  EXPECT_NE(err.find("lab.map: no Moodle user for login bob: its grade is left out"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("no Moodle user for login x?[2J?"), std::string::npos) << err;
  // The page: the instructor's alone, each student's row and attempts, no raw escape.
  harness::run(admin + "-q --html " + dir.file("page.html") + " --until 2026-12-24T01:00", &status);
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("page.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string page = dir.read("page.html");
  // Each student's attempts beside their own name, in the order of the names.
  size_t ann = page.find("<tr><td>ann<td>12 (2026-12-24 00:10)\n");
  size_t bob = page.find("<tr><td>bob<td>15 (2026-12-24 02:00) late\n");
  EXPECT_NE(ann, std::string::npos) << page;
  EXPECT_NE(bob, std::string::npos) << page;
  EXPECT_LT(ann, bob);
  EXPECT_NE(page.find("x?[2J?"), std::string::npos) << page;
  EXPECT_EQ(page.find_first_of("\x1b"), std::string::npos);
  std::string attempts = harness::run(admin + "--attempts", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(attempts.find_first_of("\x1b"), std::string::npos) << attempts;
  EXPECT_EQ(attempts.find("\xe2\x80\xae"), std::string::npos) << attempts;
}

// A record of many attempts, read a buffer at a time: each report of the command is what
// the library's functions make of the attempts as the reader gives them, in the same
// order.
TEST(ResultsCommand, ManyAttemptsReportAsOneByOne) {
  harness::TempDir dir;
  std::string record;
  for (int n = 0; n < 30000; ++n) {
    std::string user = "s" + std::to_string(n % 211);
    std::int64_t t = kDay + n * 3;
    record += line(user, t, n);
    if (n % 7 != 0) record += line(user, t + (n % 13 == 0 ? 90000 : 300), n, n * 7 % 16);
  }
  dir.write(kRecordFile, record);
  std::vector<Attempt> attempts;  // as the reader gives them
  RecordReader reader([&](Attempt&& a) { attempts.push_back(std::move(a)); });
  reader.feed(record);
  reader.end();
  AttemptFilter filter;
  ASSERT_TRUE(parse_utc_time("2026-12-25T00:30", false, &filter.until));
  std::string csv = attempts_csv_header();
  for (const Attempt& a : attempts)
    if (filter.takes(a) || filter.late(a)) csv += attempts_csv_row(a, filter.late(a));
  std::vector<std::string> unmapped;
  std::string gradebook = gradebook_csv(student_rows(attempts, filter, AttemptChoice::kHighest),
                                        GradeScale::kPoints, nullptr, &unmapped);
  std::string summary = summary_text(
      summary_figures(test_summary(attempts, filter, AttemptChoice::kLast), AttemptChoice::kLast));
  std::string admin = std::string(QUIZGATE_ADMIN_BIN) + " --dir " + dir.path() +
                      " results --until 2026-12-25T00:30Z ";
  int status = -1;
  EXPECT_EQ(harness::run(admin + "--attempts", &status), csv);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(harness::run(admin + "--csv", &status), gradebook);
  std::string questions = harness::run(admin + "--build b1 --questions --count last", &status);
  EXPECT_NE(questions.find(summary), std::string::npos) << questions.substr(0, 2000);
}

// The statistics of the build in the lab take each question's options and text from its
// bank; those of a build whose bank is gone take four options, and say so.
TEST(ResultsCommand, TheBanksOptionsInEveryView) {
  harness::TempDir dir;
  // Question 1 has two options, 2 three, the rest four.
  auto text = [](int q) {
    std::string t = "\n\nWhat is " + std::to_string(q) + " <b>?\n\n1. a\n2. b\n";
    if (q != 1) t += "3. c\n";
    if (q > 2) t += "4. d\n";
    return t;
  };
  harness::write_lab(dir, harness::bank_of(15, text), harness::key_of(15, [](int) { return 1; }));
  std::string build = current_build(dir.path()), record;
  for (int s = 0; s < 6; ++s)
    record += line("s" + std::to_string(s), kDay + s, s) +
              line("s" + std::to_string(s), kDay + 300 + s, s, 5 + s, build) +
              line("o" + std::to_string(s), kDay + s, 10 + s) +
              line("o" + std::to_string(s), kDay + 300 + s, 10 + s, 5 + s);
  dir.write(kRecordFile, record);
  std::string admin = std::string(QUIZGATE_ADMIN_BIN) + " results ";
  int status = -1;
  std::string now = harness::run(harness::cd_into(dir) + admin + "--questions", &status);
  EXPECT_EQ(status, 0);
  // The guess: 50% of two options, 33.33% of three, 25% of four; each counts its options.
  for (const char* row :
       {"\n       1     6   100.00   0.00  50.00", "\n       2     6   100.00   0.00  33.33",
        "\n       3     6   100.00   0.00  25.00",
        "\n       1        2      6      6     *6      0\n",
        "\n       2        3      6      6     *6      0      0\n"})
    EXPECT_NE(now.find(row), std::string::npos) << row << now;
  EXPECT_EQ(now.find("4?"), std::string::npos);
  std::string old = harness::run(harness::cd_into(dir) + admin + "--questions --build b1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(old.find("\n       1       4?      6      6     *6      0      0      0\n"),
            std::string::npos)
      << old;
  EXPECT_NE(old.find("4?: the bank of this build is no longer in the lab"), std::string::npos);
  // The page names the lab by its absolute path and shows each question's text, escaped.
  harness::run(harness::cd_into(dir) + admin + "-q --html page.html", &status);
  EXPECT_EQ(status, 0);
  std::string page = dir.read("page.html");
  char* lab = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(lab, nullptr);
  EXPECT_NE(page.find("<h1>Results of build " + build + " in " + lab + "</h1>"), std::string::npos);
  std::free(lab);
  EXPECT_NE(page.find("<tr><td>1<td>What is 1 &lt;b&gt;?<td>2<td>1 (A)<td>6<td>6<td>6<td>0<td>"),
            std::string::npos)
      << page;
}

}  // namespace
}  // namespace quizgate
