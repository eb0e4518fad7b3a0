/*
 * Runs small tables of settings text through the parser and compares the resulting Settings, and
 * the line numbers of the findings, with what each row expects. The lab tests go two steps
 * further: a lab's text is laid over a Settings already parsed from the machine's text, and that
 * text is also read from real files through a directory descriptor. The password tests make real
 * hashes first and then ask whether a Settings holding them accepts an entry. Tests share no
 * state, so each can run alone and in any order.
 */
#include "settings.h"

#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "settings_writer.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::TempDir;

TEST(Settings, ParsesLinesAndReportsTheOddOnes) {
  struct Case {
    const char* text;
    std::string hash;
    // Lines count from 1. The whole list is compared in order, so an extra, missing or misplaced
    // finding fails the row.
    std::vector<int> finding_lines;
  };
  // A repeated name is no finding and its last value wins: a then b gives b. A bad line doesn't
  // stop the parse, so the password after "colour = blue" is still read. A line without "=" and
  // one with nothing before it are both reported, and a CR before the newline is not part of the
  // value.
  const Case cases[] = {
      {"instructor_password = $y$abc\n", "$y$abc", {}},
      {"# a comment\n\n  instructor_password=$6$x$y  \n", "$6$x$y", {}},
      {"instructor_password = a\ninstructor_password = b\n", "b", {}},
      {"colour = blue\ninstructor_password = h\n", "h", {1}},
      {"just words\n= value\n", "", {1, 2}},
      {"instructor_password = h\r\n", "h", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Finding> findings;
    Settings s = parse_settings(c.text, &findings);
    EXPECT_EQ(s.instructor_password, c.hash);
    std::vector<int> lines;
    for (const Finding& f : findings) lines.push_back(f.line);
    EXPECT_EQ(lines, c.finding_lines);
  }
}

// A true-false question's words are build's; a quizgate that reads the file takes the line
// as known, so check reports nothing of it.
TEST(Settings, TheTrueFalseWordsAreKept) {
  std::vector<Finding> findings;
  Settings s = parse_settings("true_false = Wahr / Falsch\n", &findings);
  EXPECT_EQ(s.true_false, "Wahr / Falsch");
  EXPECT_TRUE(findings.empty());
  // The findings pointer may be null when the caller wants only the values.
  EXPECT_EQ(parse_settings("", nullptr).true_false, "");
}

// The instructor's path at quizgate's screen: on unless the file says no, and off for a value
// the programs do not know, which check reports.
TEST(Settings, TheInstructorsPathAtTheScreenIsOnUnlessTurnedOff) {
  struct Case {
    const char* text;
    bool on;
    std::vector<int> finding_lines;
  };
  // A value is matched by exact case, so "Yes" counts as unknown. Unknown and empty values close
  // the path instead of falling back to the default, which is on. Comment lines count towards the
  // line number, hence 2 for the row that starts with "# off".
  const Case cases[] = {
      {"", true, {}},
      {"instructor_at_screen = yes\n", true, {}},
      {"instructor_at_screen = no\n", false, {}},
      {"instructor_at_screen=no  \r\n", false, {}},
      {"instructor_at_screen = no\ninstructor_at_screen = yes\n", true, {}},
      {"# off\ninstructor_at_screen = off\n", false, {2}},
      {"instructor_at_screen = Yes\n", false, {1}},
      {"instructor_at_screen =\n", false, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Finding> findings;
    EXPECT_EQ(parse_settings(c.text, &findings).instructor_at_screen, c.on);
    std::vector<int> lines;
    for (const Finding& f : findings) {
      lines.push_back(f.line);
      // This runs only for findings that exist; a finding that never came is caught by the
      // comparison of lines below.
      EXPECT_NE(f.message.find("instructor_at_screen: unknown value"), std::string::npos)
          << f.message;
    }
    EXPECT_EQ(lines, c.finding_lines);
  }
}

// The record's limit: a size in bytes, K, M or G, and the default for anything else (which
// check reports); the draw: the clock unless the file says kernel.
TEST(Settings, TheRecordsLimitAndTheDrawKeepTheirDefaultsUnlessSetRight) {
  struct Case {
    const char* text;
    std::int64_t limit;
    Draw draw;
    std::vector<int> finding_lines;
  };
  const std::int64_t kDefault = kDefaultRecordLimit;
  // The top of the range is 1G itself: 1073741824 bytes pass, and 1073741825 give the default and
  // a finding. The twenty nines lie beyond 64 bits and must be reported, not wrapped into some
  // valid size. Suffixes are upper case only, so 8k is refused. A bad value also undoes an earlier
  // good one: 1M followed by an empty value ends at the default, not at 1M.
  const Case cases[] = {
      {"", kDefault, Draw::kClock, {}},
      {"record_limit = 2048\n", 2048, Draw::kClock, {}},
      {"record_limit = 64K\n", 64 << 10, Draw::kClock, {}},
      {"record_limit=16M\r\n", 16 << 20, Draw::kClock, {}},
      {"record_limit = 1G\n", 1 << 30, Draw::kClock, {}},
      {"record_limit = 2G\n", kDefault, Draw::kClock, {1}},
      {"record_limit = 1073741825\n", kDefault, Draw::kClock, {1}},
      {"record_limit = 0\n", kDefault, Draw::kClock, {1}},
      {"record_limit = 99999999999999999999M\n", kDefault, Draw::kClock, {1}},
      {"record_limit = -1\nrecord_limit = 8k\nrecord_limit = M\n",
       kDefault,
       Draw::kClock,
       {1, 2, 3}},
      {"record_limit = 1M\nrecord_limit =\n", kDefault, Draw::kClock, {2}},
      {"question_draw = kernel\n", kDefault, Draw::kKernel, {}},
      {"question_draw = kernel\nquestion_draw = clock\n", kDefault, Draw::kClock, {}},
      {"question_draw = random\n", kDefault, Draw::kClock, {1}},
      {"question_draw = Kernel\n", kDefault, Draw::kClock, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Finding> findings;
    Settings s = parse_settings(c.text, &findings);
    EXPECT_EQ(s.record_limit, c.limit);
    EXPECT_EQ(s.draw, c.draw);
    std::vector<int> lines;
    for (const Finding& f : findings) lines.push_back(f.line);
    EXPECT_EQ(lines, c.finding_lines);
  }
}

// UTF-8 is no single-byte code page: its names in any case, and nothing like them.
TEST(Settings, TheNamesOfUtf8) {
  // The hyphen may be left out but not replaced, and a trailing space is not trimmed here.
  for (const char* name : {"UTF-8", "utf-8", "Utf8", "UTF8"}) EXPECT_TRUE(is_utf8_name(name));
  for (const char* name : {"", "UTF-16", "UTF_8", "UTF-8 ", "CP866", "utf"})
    EXPECT_FALSE(is_utf8_name(name)) << name;
}

TEST(Settings, AcceptsCurrentHashesOnly) {
  std::string err;
  std::string yescrypt = hash_password("abc123", &err);
  // The table below needs a real hash, so the test stops here if none could be made.
  ASSERT_FALSE(yescrypt.empty()) << err;
  EXPECT_EQ(yescrypt.rfind("$y$", 0), 0u);
  // crypt_r wants this zeroed before its first use. Its result lies inside the struct, so each
  // hash is copied to a string before the next call overwrites it.
  crypt_data data{};
  std::string sha512 = crypt_r("abc123", "$6$saltsalt$", &data);
  // A two-character salt without a "$" prefix asks for the traditional DES hash.
  std::string des = crypt_r("abc123", "ab", &data);

  struct Case {
    std::string hash;
    bool acceptable;
  };
  const Case cases[] = {
      {yescrypt, true}, {sha512, true},          {des, false}, {"", false}, {"abc123", false},
      {"$", false},     {"$unknown$xyz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    EXPECT_EQ(acceptable_hash(c.hash), c.acceptable);
    // The DES row was made from this very password, so its refusal comes from the kind of hash and
    // not from a mismatch. Likewise a stored plain "abc123" must not match itself. The braces fill
    // Settings by position, hash first, so a member added ahead of it would shift these values.
    EXPECT_EQ(is_instructor_password({c.hash, "", true}, "abc123"), c.acceptable);
  }
}

TEST(Settings, ComparesTheWholeEntry) {
  std::string err;
  Settings s{hash_password("Ab1!x9", &err), "", true};
  EXPECT_TRUE(is_instructor_password(s, "Ab1!x9"));
  EXPECT_FALSE(is_instructor_password(s, "ab1!x9"));
  EXPECT_FALSE(is_instructor_password(s, "Ab1!x"));
  // The length 7 keeps the NUL after the six characters. crypt functions stop at a NUL, so without
  // a check of the length this entry would hash the same as the right one.
  EXPECT_FALSE(is_instructor_password(s, std::string("Ab1!x9\0", 7)));
  EXPECT_FALSE(is_instructor_password({}, "Ab1!x9"));
}

TEST(Settings, SettingOneValueKeepsEveryOtherLine) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // An absent name is added at the end, and a commented-out line doesn't count as present. With
  // duplicates the first is replaced in place and the later ones are dropped: the parser takes the
  // last value, so a leftover "b" would override the new H.
  const Case cases[] = {
      {"", "instructor_password = H\n"},
      {"# lab 3\ncode_page = CP866\n", "# lab 3\ncode_page = CP866\ninstructor_password = H\n"},
      {"# c\ninstructor_password = old\n# d\n", "# c\ninstructor_password = H\n# d\n"},
      {"instructor_password = a\nx = 1\ninstructor_password = b\n",
       "instructor_password = H\nx = 1\n"},
      {"# instructor_password = old\n", "# instructor_password = old\ninstructor_password = H\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(with_setting(c.text, "instructor_password", "H"), c.expect);
  }
}

// What a lab's own file overlays: the lab's names replace the settings file's values, the
// instructor's path at the screen only closes, and the administrator's names and unknown
// ones change nothing and are reported at their lines.
TEST(LabSettings, OverlayTheLabsNamesOnly) {
  // The text ends in a newline so that a row's machine_extra starts on a line of its own.
  const std::string machine =
      "instructor_password = $y$h\ncode_page = CP1252\nrecord_limit = 1M\n"
      "question_draw = kernel\n";
  struct Case {
    const char* name;
    const char* machine_extra;
    const char* lab;
    const char* code_page;
    const char* language;
    Draw draw;
    bool at_screen;
    std::vector<int> finding_lines;
  };
  // The path at the screen ends up open only if both texts leave it open. A lab's "yes" over a
  // machine's "no" is therefore reported, though the value itself is a known one.
  const Case cases[] = {
      {"no lab file", "", "", "CP1252", "", Draw::kKernel, true, {}},
      {"the lab's own test",
       "",
       "code_page = CP1251\nlanguage = ru\nquestion_draw = clock\ninstructor_at_screen = no\n",
       "CP1251",
       "ru",
       Draw::kClock,
       false,
       {}},
      {"the administrator's names",
       "",
       "instructor_password = $y$mine\nrecord_limit = 1G\nlanguage = es\n",
       "CP1252",
       "es",
       Draw::kKernel,
       true,
       {1, 2}},
      {"an unknown name and a bad line",
       "",
       "colour = red\njust words\n",
       "CP1252",
       "",
       Draw::kKernel,
       true,
       {1, 2}},
      {"a lab cannot open the path the settings file closed",
       "instructor_at_screen = no\n",
       "instructor_at_screen = yes\n",
       "CP1252",
       "",
       Draw::kKernel,
       false,
       {1}},
      {"a lab value meant as off closes it",
       "",
       "instructor_at_screen = nein\n",
       "CP1252",
       "",
       Draw::kKernel,
       false,
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The machine's findings are discarded, so the lines compared below are those of the lab's
    // text alone, counted from its own first line.
    Settings s = parse_settings(machine + c.machine_extra, nullptr);
    std::vector<Finding> findings;
    overlay_lab_settings(c.lab, &s, &findings);
    EXPECT_EQ(s.code_page, c.code_page);
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(s.draw, c.draw);
    EXPECT_EQ(s.instructor_at_screen, c.at_screen);
    // These two hold for every row, including the one whose lab text tries to set both.
    EXPECT_EQ(s.instructor_password, "$y$h");
    EXPECT_EQ(s.record_limit, std::int64_t{1} << 20);
    std::vector<int> lines;
    for (const Finding& f : findings) lines.push_back(f.line);
    EXPECT_EQ(lines, c.finding_lines);
  }
}

// The lab's file is taken only as its instructor left it: a regular file of the directory's
// owner or root, not a link, not one others may write, and no larger than the bound.
TEST(LabSettings, ReadOnlyWhatTheLabsOwnerLeft) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    bool taken;
  };
  // The lambdas below capture this by reference, so it must outlive the table.
  const std::string text = "language = es\n";
  std::vector<Case> cases = {
      {"a file of the directory's owner", [&](const TempDir& d) { d.write("lab.cfg", text); },
       true},
      {"none", [](const TempDir&) {}, false},
      {"a symbolic link",
       [&](const TempDir& d) {
         // The link's target is a good file in the same directory, which leaves the link itself as
         // the only reason to refuse it.
         d.write("elsewhere", text);
         symlink("elsewhere", d.file("lab.cfg").c_str());
       },
       false},
      {"a directory", [](const TempDir& d) { mkdir(d.file("lab.cfg").c_str(), 0755); }, false},
      {"at the bound",
       [&](const TempDir& d) {
         // The text is 14 bytes, and "#" and the newline add 2, so the filler of bound - 16 brings
         // the file to exactly the bound. The filler is a comment line, which leaves the language
         // setting intact.
         d.write("lab.cfg",
                 text + "#" + std::string(kMaxLabSettingsBytes - text.size() - 2, 'x') + "\n");
       },
       true},
      {"past the bound",
       [&](const TempDir& d) {
         d.write("lab.cfg", text + "#" + std::string(kMaxLabSettingsBytes, 'x') + "\n");
       },
       false},
      {"others may write it",
       [&](const TempDir& d) {
         d.write("lab.cfg", text);
         // chmod sets the mode exactly, whatever the umask, so the write bit for others is sure to
         // be there.
         chmod(d.file("lab.cfg").c_str(), 0646);
       },
       false},
  };
  // Giving a file to another user takes root, so the row is added only then. The directory is
  // root's in that case, and 65534 is neither its owner nor root.
  if (geteuid() == 0)
    cases.push_back({"another user's",
                     [&](const TempDir& d) {
                       d.write("lab.cfg", text);
                       ASSERT_EQ(chown(d.file("lab.cfg").c_str(), 65534, 65534), 0);
                     },
                     false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // Starting from a non-empty string shows that a refusal clears the output and doesn't just
    // leave it alone.
    std::string got = "stale";
    EXPECT_EQ(read_lab_settings_at(fd, &got), c.taken);
    close(fd);
    if (c.taken) {
      // Laying the text over a default Settings shows that what was read is usable, not merely
      // that the read reported success.
      Settings s;
      overlay_lab_settings(got, &s, nullptr);
      EXPECT_EQ(s.language, "es");
    } else {
      EXPECT_EQ(got, "");
    }
  }
}

}  // namespace
}  // namespace quizgate
