// The attempt record read back: lines as quizgate writes them, whatever a cut write left,
// paired into attempts; and the reports: the table of students, the CSV files and the
// choice of attempts.
#include "results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "attempt_record.h"
#include "record_reader.h"

namespace quizgate {
namespace {

// An event of user (uid 1000 + the user's first letter) at time t, build b, pid p; a finish
// when answers is given: 15 digits, scored against the right answers 1 throughout.
RecordEvent event(const std::string& user, std::int64_t t, const std::string& b, int p,
                  const std::string& answers = "") {
  RecordEvent e;
  e.finish = !answers.empty();
  e.time = t;
  e.uid = 1000 + (user.empty() ? 0 : user[0]);
  e.user = user;
  e.terminal = "/dev/pts/3";
  e.pid = p;
  e.build = b;
  for (int n = 1; n <= kTestLength; ++n) {
    e.asked[n] = n;
    if (e.finish) {
      e.answers[n] = answers[static_cast<size_t>(n - 1)];
      e.right[n] = '1';
      e.score += e.answers[n] == '1';
    }
  }
  return e;
}

// 15 answers of which right are right (1) and the rest 2.
std::string scoring(int right) {
  return std::string(static_cast<size_t>(right), '1') +
         std::string(static_cast<size_t>(15 - right), '2');
}

constexpr std::int64_t kDay = 1798070400;  // 2026-12-24T00:00:00Z

TEST(RecordLine, IsTheDocumentedLayout) {
  RecordEvent start = event("alice", kDay + 3600, "0123456789ab", 4242);
  EXPECT_EQ(record_line(start),
            "@1\tstart\t2026-12-24T01:00:00Z\t1097\talice\t/dev/pts/3\t4242\t0123456789ab\t-\t"
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n");
  RecordEvent finish = event("alice", kDay + 3601, "0123456789ab", 4242, "121111111111111");
  finish.right[15] = '?';
  finish.score = 13;
  EXPECT_EQ(record_line(finish),
            "@1\tfinish\t2026-12-24T01:00:01Z\t1097\talice\t/dev/pts/3\t4242\t0123456789ab\t13\t"
            "1:1:1,2:2:1,3:1:1,4:1:1,5:1:1,6:1:1,7:1:1,8:1:1,9:1:1,10:1:1,11:1:1,12:1:1,13:1:1,"
            "14:1:1,15:1:?\n");
}

// Names and terminals with bytes a line must not carry as they are come back as they were,
// and never as a separator: a line holds its ten fields and one @, at its start.
TEST(RecordLine, OddNamesAreEscapedAndReadBack) {
  struct Case {
    const char* name;
    std::string user, terminal;
    const char* user_field;
  };
  const Case cases[] = {
      {"plain", "bob", "/dev/pts/1", "bob"},
      {"a tab and a line feed", "a\tb\nc", "/dev/tty\t1", "a%09b%0Ac"},
      {"the marker and the escape", "@1%41", "x@y", "%401%2541"},
      {"blanks and a comma", "a b,c:d", "", "a%20b,c:d"},
      {"UTF-8 and a DEL", "j\xc3\xb6rg\x7f", "/dev/pts/2", "j%C3%B6rg%7F"},
      {"a dash alone", "-", "-", "%2D"},
      {"empty: the user id's name", "", "", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordEvent e = event(c.user, kDay, "b1", 7, scoring(10));
    e.terminal = c.terminal;
    std::string line = record_line(e);
    std::vector<std::string> fields;
    for (size_t at = 0, tab; at <= line.size(); at = tab + 1) {
      tab = line.find_first_of("\t\n", at);
      fields.push_back(line.substr(at, tab - at));
      if (line[tab] == '\n') break;
    }
    ASSERT_EQ(fields.size(), 10u) << line;
    EXPECT_EQ(fields[4], c.user_field);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.rfind('@'), 0u);
    RecordContents read = read_record(line);
    ASSERT_EQ(read.attempts.size(), 1u);
    EXPECT_EQ(read.unreadable + read.fragments, 0);
    if (!c.user.empty()) {
      EXPECT_EQ(read.attempts[0].user, c.user);
    } else {
      EXPECT_FALSE(read.attempts[0].user.empty());  // the name of the uid, or the number
    }
    EXPECT_EQ(read.attempts[0].terminal, c.terminal);
    EXPECT_EQ(read.attempts[0].score, 10);
  }
}

// Whatever part of a line a cut write left, the lines after it read whole: the part
// counts as a fragment, and never as an attempt.
TEST(ReadRecord, APartOfALineLeavesTheNextLinesWhole) {
  std::string cut = record_line(event("carol", kDay, "b1", 9, scoring(12)));
  std::string next = record_line(event("dave", kDay + 5, "b1", 10)) +
                     record_line(event("dave", kDay + 60, "b1", 10, scoring(9)));
  for (size_t n = 1; n < cut.size(); ++n) {
    SCOPED_TRACE(n);
    RecordContents read = read_record(cut.substr(0, n) + next);
    ASSERT_EQ(read.attempts.size(), 1u);
    EXPECT_EQ(read.attempts[0].user, "dave");
    EXPECT_EQ(read.attempts[0].score, 9);
    EXPECT_EQ(read.fragments, 1);
    EXPECT_EQ(read.unreadable, 0);
    // The part as the file's end, with no line after it.
    RecordContents last = read_record(next + cut.substr(0, n));
    EXPECT_EQ(last.attempts.size(), 1u);
    EXPECT_EQ(last.fragments, 1);
  }
}

TEST(ReadRecord, LinesThatAreNoAttemptsArePassedOver) {
  std::string good = record_line(event("erin", kDay, "b1", 3, scoring(11)));
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"another version", with("@1", "@2")},
      {"a score its answers do not give", with("\t11\t", "\t15\t")},
      {"an event of no kind", with("finish", "finnish")},
      {"a field more", with("\t11\t", "\t11\tx\t")},
      {"fourteen questions", with("15:2:1", "").substr(0, good.size() - 8) + "\n"},
      {"an answer 5", with("15:2:1", "15:5:1")},
      {"a right answer 5", with("15:2:1", "15:2:5")},
      {"a right answer A", with("15:2:1", "15:2:A")},
      {"no colon before the right answer", with("15:2:1", "15:2;1")},
      {"a bad time", with("T00:00:00Z", "T00:00:00")},
      {"a time before 1970", with("2026-12-24T", "0000-12-24T")},
      {"a thirteenth month", with("2026-12-24T", "2026-13-24T")},
      {"a bad escape", with("erin", "er%4")},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    RecordContents read = read_record(line + good);
    EXPECT_EQ(read.unreadable, 1);
    ASSERT_EQ(read.attempts.size(), 1u);
    EXPECT_EQ(read.attempts[0].score, 11);
  }
}

// A question's number, first or last on a start or a finish line: 1 to 18 digits, never 0.
TEST(ReadRecord, QuestionNumbersReadAsTheyStand) {
  const struct {
    const char* digits;
    std::int64_t number;  // -1: unreadable
  } cases[] = {
      {"7", 7},
      {"40", 40},
      {"105", 105},
      {"1234", 1234},
      {"12345", 12345},
      {"007", 7},
      {"999999999999999999", 999999999999999999},
      {"1234567890123456789", -1},
      {"0", -1},
      {"000", -1},
      {"", -1},
      {"x", -1},
      {"1x", -1},
      {"12x", -1},
  };
  for (const auto& c : cases) {
    for (bool finish : {false, true}) {
      for (int at : {1, kTestLength}) {
        SCOPED_TRACE(std::string(c.digits) + (finish ? " in a finish" : " in a start") +
                     (at == 1 ? ", first" : ", last"));
        std::string line = record_line(event("hal", kDay, "b1", 9, finish ? scoring(4) : ""));
        std::string number = std::to_string(at);
        std::string after = finish ? ":" : at == 1 ? "," : "\n";
        size_t from = line.find((at == 1 ? "\t" : ",") + number + after) + 1;
        line.replace(from, number.size(), c.digits);
        RecordContents read = read_record(line);
        EXPECT_EQ(read.unreadable, c.number < 0 ? 1 : 0);
        ASSERT_EQ(read.attempts.size(), c.number < 0 ? 0u : 1u);
        if (c.number >= 0) {
          EXPECT_EQ(read.attempts[0].asked[static_cast<size_t>(at)], c.number);
        }
      }
    }
  }
}

// A line's time, whether the line before it shares its day and hour or not: the seconds
// it says, or, for a minute or second that is none, an unreadable line.
TEST(ReadRecord, TimesReadAsTheyStandAfterALineOfTheSameHour) {
  const struct {
    const char* time;
    std::int64_t seconds;  // -1: unreadable
  } cases[] = {
      {"2026-12-24T00:00:00Z", kDay},        {"2026-12-24T00:59:59Z", kDay + 3599},
      {"2026-12-24T00:59:60Z", kDay + 3600},  // a leap second
      {"2026-12-24T01:00:00Z", kDay + 3600}, {"2026-12-25T00:07:09Z", kDay + 86400 + 429},
      {"2026-12-24T00:60:00Z", -1},          {"2026-12-24T00:00:61Z", -1},
      {"2026-12-24T00:0x:00Z", -1},          {"2026-12-24T00:00-00Z", -1},
      {"2026-12-24T00:00:00z", -1},
  };
  std::string before = record_line(event("fay", kDay + 1800, "b1", 8));  // at 00:30
  for (const auto& c : cases) {
    std::string line = record_line(event("gus", kDay, "b1", 9));
    line.replace(line.find("2026-12-24T00:00:00Z"), 20, c.time);
    for (bool after : {false, true}) {
      SCOPED_TRACE(std::string(c.time) + (after ? " after a line at 00:30" : " alone"));
      RecordContents read = read_record(after ? before + line : line);
      EXPECT_EQ(read.unreadable, c.seconds < 0 ? 1 : 0);
      auto gus = std::find_if(read.attempts.begin(), read.attempts.end(),
                              [](const Attempt& a) { return a.user == "gus"; });
      ASSERT_EQ(gus != read.attempts.end(), c.seconds >= 0);
      if (c.seconds >= 0) {
        EXPECT_EQ(gus->started, c.seconds);
      }
    }
  }
}

TEST(ReadRecord, PairsEachFinishWithItsStart) {
  std::string record =
      record_line(event("ann", kDay, "b1", 100)) +      // finished below
      record_line(event("ben", kDay + 1, "b1", 101)) +  // never finished
      record_line(event("ann", kDay + 2, "b2", 100)) +  // the same process id, a new build
      record_line(event("ann", kDay + 30, "b1", 100, scoring(7))) +
      record_line(event("cid", kDay + 40, "b1", 102, scoring(15))) +  // its start is lost
      record_line(event("ann", kDay + 50, "b2", 100, scoring(14)));
  RecordContents read = read_record(record);
  ASSERT_EQ(read.attempts.size(), 4u);
  const Attempt& a = read.attempts[0];
  EXPECT_EQ(a.user, "ann");
  EXPECT_EQ(a.started, kDay);
  EXPECT_EQ(a.finished, kDay + 30);
  EXPECT_EQ(a.score, 7);
  EXPECT_EQ(read.attempts[1].user, "ben");
  EXPECT_EQ(read.attempts[1].score, -1);
  EXPECT_EQ(read.attempts[2].build, "b2");
  EXPECT_EQ(read.attempts[2].score, 14);
  EXPECT_EQ(read.attempts[3].user, "cid");
  EXPECT_EQ(read.attempts[3].started, -1);
  EXPECT_EQ(read.attempts[3].time(), kDay + 40);
}

// Read in pieces of any size, a record gives what it gives read whole; a line too long for
// any quizgate writes is passed over without being kept, whether it has an @ or not.
TEST(RecordReader, PiecesOfAnySizeReadAsTheWhole) {
  std::string record = record_line(event("ann", kDay, "b1", 1)) + std::string(100000, 'x') +
                       "\n" +                                                    // no line at all
                       "@1\tstart\t" + std::string((1 << 20) + 1, 'y') + "\n" +  // damaged
                       record_line(event("bob", kDay + 5, "b1", 2)) + "@1\tstart\tcut" +
                       record_line(event("ann", kDay + 10, "b1", 1, scoring(12))) +
                       "@1\tstopped\t2026-12-24T00:00:20Z\t1097\tann\tpts/3\t3\tb1\t-\t" +
                       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n" + "@1\tstart";
  auto summary = [](const std::vector<Attempt>& attempts, const RecordCounts& c) {
    std::string s;
    for (const Attempt& a : attempts)
      s += a.user + ":" + std::to_string(a.line) + ":" + std::to_string(a.score) + " ";
    return s + std::to_string(c.lines) + " " + std::to_string(c.fragments) + " " +
           std::to_string(c.unreadable) + " " + std::to_string(c.stopped) + " " +
           std::to_string(c.first_stop - kDay);
  };
  for (size_t piece : {record.size(), size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    std::vector<Attempt> attempts;
    RecordReader reader([&](Attempt&& a) { attempts.push_back(std::move(a)); });
    for (size_t at = 0; at < record.size(); at += piece)
      reader.feed(std::string_view(record).substr(at, piece));
    reader.end();
    // ann's finish first, bob's unfinished start at the end; the long line without an @
    // and the two cut ones are fragments, the long one with an @ unreadable, the mark no
    // attempt.
    EXPECT_EQ(summary(attempts, reader.counts()), "ann:1:12 bob:4:-1 6 3 1 1 20");
  }
}

// A student's stream of starts without finishes keeps few of them open: past
// kOpenPerUser the oldest is given up as never finished, while a finish still finds its
// start among the newest.
TEST(RecordReader, StartsWithoutFinishesKeepLittle) {
  constexpr int kStarts = 10000;
  int given = 0;
  RecordReader reader([&](Attempt&& a) {
    ++given;
    EXPECT_EQ(a.score == 12, a.started == kDay + kStarts - 1);
  });
  for (int n = 0; n < kStarts; ++n) reader.feed(record_line(event("mal", kDay + n, "b1", n)));
  EXPECT_EQ(given, kStarts - static_cast<int>(kOpenPerUser));
  reader.feed(record_line(event("mal", kDay + kStarts, "b1", kStarts - 1, scoring(12))));
  reader.end();
  EXPECT_EQ(given, kStarts);
  EXPECT_EQ(reader.counts().given_up, kStarts - static_cast<std::int64_t>(kOpenPerUser));
}

// A record of many whole lines fed at once reads as the same bytes fed a line or so at a
// time, in every attempt and count.
TEST(RecordReader, ManyLinesAtOnceReadAsFewAtATime) {
  std::string record;
  std::mt19937 random(11);
  for (int n = 0; record.size() < (3 << 20); ++n) {
    std::string user = std::string(1, static_cast<char>('a' + n % 23)) + std::to_string(n % 97);
    int pid = n % 5000;
    std::int64_t t = kDay + n;
    switch (random() % 16) {
      case 0:  // a finish without its start
        record += record_line(event(user, t, "b1", pid + 7000, scoring(n % 16)));
        break;
      case 1:  // a cut write before a line
        record += "@1\tstart\t2026-12-2" + record_line(event(user, t, "b2", pid));
        break;
      case 2:
        record += "damaged\n";
        break;
      case 3:
        record += "@1\tstopped\t2026-12-24T00:00:20Z\t1097\tann\tpts/3\t3\tb1\t-\t1\n";
        break;
      case 4:  // no name: the user id's
        record += record_line(event("", t, "b1", pid));
        break;
      case 5:
        record += record_line(event("%odd@name", t, "b1", pid));
        record += record_line(event("%odd@name", t + 1, "b1", pid, scoring(3)));
        break;
      default:  // a start and, most often, its finish
        record += record_line(event(user, t, n % 3 == 0 ? "b2" : "b1", pid));
        if (random() % 4 != 0)
          record +=
              record_line(event(user, t + 60, n % 3 == 0 ? "b2" : "b1", pid, scoring(n % 16)));
    }
  }
  auto read = [&](size_t piece) {
    std::string s;
    RecordReader reader([&](Attempt&& a) {
      s += a.user + "|" + a.terminal + "|" + a.build + "|" + std::to_string(a.line) + "|" +
           std::to_string(a.started) + "|" + std::to_string(a.finished) + "|" +
           std::to_string(a.score) + "|" + std::to_string(a.asked[15]) + a.answers[15] +
           a.right[15] + "\n";
    });
    for (size_t at = 0; at < record.size(); at += piece)
      reader.feed(std::string_view(record).substr(at, piece));
    reader.end();
    const RecordCounts& c = reader.counts();
    return s + std::to_string(c.lines) + " " + std::to_string(c.fragments) + " " +
           std::to_string(c.unreadable) + " " + std::to_string(c.stopped) + " " +
           std::to_string(c.first_stop) + " " + std::to_string(c.given_up);
  };
  std::string one_by_one = read(1000);
  EXPECT_EQ(read(record.size()), one_by_one);
  EXPECT_EQ(read((2 << 20) + 13), one_by_one);  // a piece cut inside a line
}

// Whatever a login name or a terminal holds, no report prints a control character or a
// bidirectional control as it is (shown() is tested in text_test.cc).
TEST(Shown, EveryReportShowsStandIns) {
  RecordEvent e = event("x\x1b]0;owned\x07\xe2\x80\xae", kDay, "b1", 1, scoring(10));
  e.terminal = "pts/\x1b[2J";
  std::vector<Attempt> attempts = read_record(record_line(e)).attempts;
  ASSERT_EQ(attempts.size(), 1u);
  AttemptFilter all;
  std::vector<StudentRow> rows = student_rows(attempts, all, AttemptChoice::kHighest);
  for (const std::string& report :
       {student_table(rows, AttemptChoice::kHighest),
        gradebook_csv(rows, GradeScale::kPoints, nullptr, nullptr), attempts_csv(attempts, all)}) {
    EXPECT_EQ(report.find_first_of("\x1b\x07"), std::string::npos) << report;
    EXPECT_EQ(report.find("\xe2\x80\xae"), std::string::npos) << report;
    EXPECT_NE(report.find("x?]0;owned??"), std::string::npos) << report;
  }
}

// A small class: ann tries three times, bob once and fails, cy starts and never ends, dee's
// attempt is on another build.
std::vector<Attempt> small_class() {
  std::string record = record_line(event("ann", kDay, "b1", 1)) +
                       record_line(event("ann", kDay + 10, "b1", 1, scoring(12))) +
                       record_line(event("bob", kDay + 20, "b1", 2)) +
                       record_line(event("ann", kDay + 30, "b1", 3)) +
                       record_line(event("bob", kDay + 40, "b1", 2, scoring(8))) +
                       record_line(event("ann", kDay + 50, "b1", 3, scoring(9))) +
                       record_line(event("cy", kDay + 60, "b1", 4)) +
                       record_line(event("dee", kDay + 86400, "b2", 5)) +
                       record_line(event("dee", kDay + 86410, "b2", 5, scoring(15))) +
                       record_line(event("ann", kDay + 86420, "b1", 6));
  return read_record(record).attempts;
}

// Texts of every length up to three words are the same only byte for byte: a byte changed
// anywhere, the first and the last among them, tells them apart.
TEST(SameText, EveryByteCounts) {
  for (size_t n = 0; n <= 24; ++n) {
    std::string a;
    for (size_t i = 0; i < n; ++i) a.push_back(static_cast<char>('a' + i));
    std::string copy = a;
    EXPECT_TRUE(same_text(a, copy)) << n;
    EXPECT_FALSE(same_text(a, a + "x")) << n;
    for (size_t k = 0; k < n; ++k) {
      std::string b = a;
      b[k] = 'Z';
      EXPECT_FALSE(same_text(a, b)) << n << " " << k;
    }
  }
}

TEST(StudentRows, CountGradeByTheChoiceAndVerdict) {
  struct Case {
    const char* name;
    AttemptFilter filter;
    AttemptChoice choice;
    std::string table;
  };
  AttemptFilter b1;
  b1.builds = {"b1"};
  AttemptFilter first_day = b1;
  first_day.until = kDay + 86400;
  AttemptFilter later;
  later.since = kDay + 45;
  const Case cases[] = {
      {"one build, highest", b1, AttemptChoice::kHighest,
       "student  started  finished  highest  verdict\n"
       "ann            3         2       12  satisfactory\n"
       "bob            1         1        8  not satisfactory\n"
       "cy             1         0        -  -\n"},
      {"one build, the first day, last", first_day, AttemptChoice::kLast,
       "student  started  finished     last  verdict\n"
       "ann            2         2        9  satisfactory\n"
       "bob            1         1        8  not satisfactory\n"
       "cy             1         0        -  -\n"},
      {"one build, all: the mean", b1, AttemptChoice::kAll,
       "student  started  finished     mean  verdict\n"
       "ann            3         2    10.50  satisfactory\n"
       "bob            1         1        8  not satisfactory\n"
       "cy             1         0        -  -\n"},
      // Finished from a time on: ann's at +50, started at +30, counts; bob's at +40 not.
      {"every build, finished from a time on, first", later, AttemptChoice::kFirst,
       "student  started  finished    first  verdict\n"
       "ann            2         1        9  satisfactory\n"
       "cy             1         0        -  -\n"
       "dee            1         1       15  satisfactory\n"},
  };
  std::vector<Attempt> attempts = small_class();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(student_table(student_rows(attempts, c.filter, c.choice), c.choice), c.table);
  }
}

// A span takes the attempts finished in it: one started in it and finished after is late,
// shown apart and left out of the grades, unless the filter takes late finishes in.
TEST(StudentRows, ALateFinishIsShownApartAndNotGraded) {
  std::string record = record_line(event("eve", kDay + 100, "b1", 1)) +
                       record_line(event("fay", kDay + 110, "b1", 2)) +
                       record_line(event("eve", kDay + 900, "b1", 1, scoring(10))) +
                       record_line(event("fay", kDay + 5000, "b1", 2, scoring(15)));
  std::vector<Attempt> attempts = read_record(record).attempts;
  AttemptFilter lesson;
  lesson.since = kDay;
  lesson.until = kDay + 3600;
  EXPECT_TRUE(lesson.late(attempts[1]));
  EXPECT_FALSE(lesson.takes(attempts[1]));
  std::vector<StudentRow> rows = student_rows(attempts, lesson, AttemptChoice::kHighest);
  EXPECT_EQ(student_table(rows, AttemptChoice::kHighest),
            "student  started  finished  late  highest  verdict\n"
            "eve            1         1     0       10  satisfactory\n"
            "fay            1         0     1        -  -\n");
  EXPECT_EQ(gradebook_csv(rows, GradeScale::kPoints, nullptr, nullptr), "username,grade\neve,10\n");
  EXPECT_EQ(chosen_attempts(attempts, lesson, AttemptChoice::kAll).size(), 1u);
  std::string csv = attempts_csv(attempts, lesson);
  EXPECT_NE(csv.find("\nfay,"), std::string::npos);
  EXPECT_EQ(csv.substr(csv.size() - 6), ",late\n");
  lesson.take_late = true;
  rows = student_rows(attempts, lesson, AttemptChoice::kHighest);
  EXPECT_EQ(gradebook_csv(rows, GradeScale::kPoints, nullptr, nullptr),
            "username,grade\neve,10\nfay,15\n");
  EXPECT_EQ(chosen_attempts(attempts, lesson, AttemptChoice::kAll).size(), 2u);
}

// The page keeps each student's cell at the place tally gives, so a place must name the
// attempt's student however many students come after (the map grows under them), and an
// attempt the filter leaves out must have none.
TEST(StudentTally, APlaceNamesTheAttemptsStudentAsTheMapGrows) {
  std::string record;
  for (int round = 0; round < 2; ++round)
    for (int s = 0; s < 100; ++s) {
      std::string user = "s" + std::to_string(s);
      std::int64_t at = kDay + 100 * (round * 100 + s);
      record += record_line(event(user, at, s % 10 == 0 ? "b2" : "b1", 1)) +
                record_line(event(user, at + 50, s % 10 == 0 ? "b2" : "b1", 1, scoring(9)));
    }
  AttemptFilter b1;
  b1.builds = {"b1"};
  StudentTally t{b1, AttemptChoice::kHighest, {}};
  for (const Attempt& a : read_record(record).attempts) {
    size_t place = tally(a, judge(b1, a), &t);
    if (a.build == "b2") {
      EXPECT_EQ(place, kNotCounted) << a.user;
      continue;
    }
    ASSERT_LT(place, t.students.size()) << a.user;
    EXPECT_EQ(t.students.entries[place].first, a.user);
  }
  EXPECT_EQ(t.students.size(), 90u);
}

// Moodle's import takes the grade as points or as a percent of 15, and each student under
// the name Moodle knows: a login the map lacks is left out and named.
TEST(Gradebook, ScaleAndUserMap) {
  std::vector<StudentRow> rows = {
      {"ann", 2, 2, 0, 12}, {"bob", 1, 1, 0, 10}, {"cy", 1, 0, 0, -1}, {"dee", 1, 1, 0, 9.5}};
  std::vector<std::string> unmapped;
  EXPECT_EQ(gradebook_csv(rows, GradeScale::kPoints, nullptr, &unmapped),
            "username,grade\nann,12\nbob,10\ndee,9.50\n");
  EXPECT_EQ(gradebook_csv(rows, GradeScale::kPercent, nullptr, &unmapped),
            "username,grade\nann,80\nbob,66.67\ndee,63.33\n");
  EXPECT_TRUE(unmapped.empty());
  UserMap map;
  std::vector<std::string> errors;
  ASSERT_TRUE(
      parse_user_map("# lab 3 to Moodle\nlogin,email\nann, ann@uni.example\n\n"
                     "dee,dee@uni.example\ncy,cy@uni.example\n",
                     "lab3.map", &map, &errors));
  EXPECT_EQ(gradebook_csv(rows, GradeScale::kPoints, &map, &unmapped),
            "email,grade\nann@uni.example,12\ndee@uni.example,9.50\n");
  EXPECT_EQ(unmapped, std::vector<std::string>{"bob"});

  struct Bad {
    const char* text;
    const char* error;
  };
  const Bad bad[] = {
      {"ann,ann@uni.example\n", "lab3.map:1: the first line names the columns"},
      {"login,fullname\n", "lab3.map:1: the first line names the columns"},
      {"login,username\nann\n", "lab3.map:2: not LOGIN,VALUE: 'ann'"},
      {"login,username\nann,a,b\n", "lab3.map:2: not LOGIN,VALUE"},
      {"login,idnumber\nann,1\nann,2\n", "lab3.map:3: login ann is mapped twice: 1 and 2"},
      {"# nothing\n", "lab3.map: no line login,username"},
      {"Login;Full name\n",
       "lab3.map:1: the first line names the columns login,username or "
       "login,email or login,idnumber, not 'Login;Full name'"},
      {"login,username\n\"ann,a\n", "lab3.map:2: not LOGIN,VALUE: '\"ann,a'"},
      {"login;username\nann;\"a\"b\n", "lab3.map:2: not LOGIN;VALUE"},
      {"login;username\nann,a\n", "lab3.map:2: not LOGIN;VALUE: 'ann,a'"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    errors.clear();
    EXPECT_FALSE(parse_user_map(b.text, "lab3.map", &map, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(b.error)) << errors[0];
  }
}

// A map as spreadsheets save it: a byte order mark, ';' where the decimal mark is a comma,
// quoted values, CRLF, any case of the header, empty columns after the two.
TEST(Gradebook, UserMapAsSpreadsheetsSaveIt) {
  struct Case {
    const char* name;
    std::string text;
    std::string column;
    std::vector<std::pair<std::string, std::string>> ids;
  };
  const Case cases[] = {
      {"CSV UTF-8",
       "\xef\xbb\xbflogin,username\r\nann,a.smith\r\n",
       "username",
       {{"ann", "a.smith"}}},
      {"semicolons",
       "Login;Email;;\nann;ann@uni.example;;\nbob; bob@uni.example \n",
       "email",
       {{"ann", "ann@uni.example"}, {"bob", "bob@uni.example"}}},
      {"quoted",
       "\"LOGIN\",\"IDNumber\"\n\"ann\" , \"4,2 \"\"x\"\"\"\n",
       "idnumber",
       {{"ann", "4,2 \"x\""}}},
      {"quoted semicolons", "login;username\r\n\"ann\";\"a;b\"\r\n", "username", {{"ann", "a;b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserMap map;
    std::vector<std::string> errors;
    EXPECT_TRUE(parse_user_map(c.text, "lab3.map", &map, &errors))
        << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(map.column, c.column);
    EXPECT_EQ(map.ids.size(), c.ids.size());
    for (const auto& [login, id] : c.ids) EXPECT_EQ(map.ids[login], id) << login;
  }
}

// Each choice of a student's finished attempts, in record order (bob's starts before ann's
// second): ann finishes four times (9, 14, 14, 11), bob once, cy never, and dee's is of
// another build.
TEST(ChosenAttempts, OnePerStudentByTheChoiceOrEvery) {
  std::string record = record_line(event("ann", kDay, "b1", 1, scoring(9))) +
                       record_line(event("bob", kDay + 5, "b1", 2)) +
                       record_line(event("ann", kDay + 10, "b1", 3, scoring(14))) +
                       record_line(event("bob", kDay + 15, "b1", 2, scoring(7))) +
                       record_line(event("cy", kDay + 18, "b1", 4)) +
                       record_line(event("ann", kDay + 20, "b1", 5, scoring(14))) +
                       record_line(event("dee", kDay + 25, "b2", 6, scoring(15))) +
                       record_line(event("ann", kDay + 30, "b1", 7, scoring(11)));
  std::vector<Attempt> attempts = read_record(record).attempts;
  AttemptFilter b1;
  b1.builds = {"b1"};
  struct Case {
    AttemptChoice choice;
    const char* picked;  // user:score:finish offset, in turn
  };
  const Case cases[] = {
      {AttemptChoice::kFirst, "ann:9:0 bob:7:15 "},
      {AttemptChoice::kHighest, "bob:7:15 ann:14:10 "},  // the earlier of two highest
      {AttemptChoice::kLast, "bob:7:15 ann:11:30 "},
      {AttemptChoice::kAll, "ann:9:0 bob:7:15 ann:14:10 ann:14:20 ann:11:30 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    std::string picked;
    for (const Attempt& a : chosen_attempts(attempts, b1, c.choice))
      picked +=
          a.user + ":" + std::to_string(a.score) + ":" + std::to_string(a.finished - kDay) + " ";
    EXPECT_EQ(picked, c.picked);
  }
  EXPECT_TRUE(chosen_attempts({}, b1, AttemptChoice::kHighest).empty());
}

TEST(StudentTable, FitsEightyColumns) {
  std::vector<StudentRow> rows = {{std::string(32, 'n'), 100, 99, 1000, 14.67}, {"x", 1, 1, 0, 9}};
  std::string table = student_table(rows, AttemptChoice::kAll);
  for (size_t at = 0, nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_LE(nl - at, 80u) << table.substr(at, nl - at);
}

TEST(Csv, FieldsAndAttempts) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
  AttemptFilter all;
  std::string csv = attempts_csv(small_class(), all);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = csv.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(csv.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 1u + 6u);
  EXPECT_TRUE(lines[0].starts_with(
      "username,build,terminal,started,finished,score,verdict,q1,answer1,right1,q2,"))
      << lines[0];
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 7 + 45);
  EXPECT_TRUE(lines[1].starts_with(
      "ann,b1,/dev/pts/3,2026-12-24T00:00:00Z,2026-12-24T00:00:10Z,12,satisfactory,1,A,A,2,A,A,"))
      << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 7), "15,B,A,");
  EXPECT_NE(lines[4].find(",,,unfinished,1,,,2,,,"), std::string::npos) << lines[4];  // cy
  // Rows and times written one after another share the date of their day, and each shows
  // its own.
  DayMemo memo;
  const std::int64_t times[] = {kDay, kDay + 86399, kDay + 86400, kDay - 1,
                                0,    253402300799, 253402300800, kDay + 59};
  for (std::int64_t t : times) {
    SCOPED_TRACE(t);
    Attempt a = small_class()[0];
    a.started = t;
    a.finished = t + 3600;
    std::string row;
    append_attempts_csv_row(a, false, &memo, &row);
    EXPECT_EQ(row, attempts_csv_row(a, false));
    EXPECT_NE(row.find("," + utc_time(t) + "," + utc_time(t + 3600) + ","), std::string::npos)
        << row;
    std::string minutes;  // as the page's cells give it, with the same memo
    append_time(t, TimeText::kMinutes, &memo, &minutes);
    EXPECT_EQ(minutes, utc_time(t, TimeText::kMinutes));
  }
  // A long build and a terminal that needs quotes come in their places, after a short name.
  Attempt odd = small_class()[0];
  odd.build = std::string(80, 'b');
  odd.terminal = "pts,7";
  EXPECT_TRUE(attempts_csv_row(odd, false).starts_with("ann," + odd.build + ",\"pts,7\",2026-"))
      << attempts_csv_row(odd, false);
  // A question's number and a score of any length, each in its place; a right answer that
  // is no answer's digit is a ?.
  Attempt numbers = small_class()[0];
  const std::int64_t asked[] = {7,   9,    10,   42,   99,    100,   105,
                                999, 1000, 1234, 9999, 10000, 12345, 999999999999999999};
  for (size_t n = 0; n < std::size(asked); ++n) numbers.asked[n + 1] = asked[n];
  numbers.right[6] = '?';
  numbers.score = 10;
  std::string row = attempts_csv_row(numbers, false);
  EXPECT_NE(row.find(",10,satisfactory,7,A,A,9,A,A,10,A,A,42,A,A,99,A,A,100,A,?,105,A,A,999,A,A,"
                     "1000,A,A,1234,A,A,9999,A,A,10000,A,A,12345,B,A,999999999999999999,"),
            std::string::npos)
      << row;
  // A name a spreadsheet would take for a formula.
  std::vector<Attempt> formula = small_class();
  formula[0].user = "=HYPERLINK(\"x\")";
  csv = attempts_csv(formula, all);
  EXPECT_NE(csv.find("\n\"'=HYPERLINK(\"\"x\"\")\",b1"), std::string::npos) << csv;
}

}  // namespace
}  // namespace quizgate
