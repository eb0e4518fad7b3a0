// The console's code page: the tables, the instructor's tool writing and reading banks in
// a code page, and quizgate as an 8-bit console on a UTF-8 terminal.
#include "codepage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <clocale>
#include <regex>

#include "answer_key.h"
#include "atomic_write.h"
#include "harness.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings.h"
#include "settings_writer.h"
#include "terminal.h"
#include "textfile.h"

namespace quizgate {
namespace {

using harness::cd_into;
using harness::RowName;
using harness::Screen;
using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

TEST(CodePage, KnowsSingleByteCodePagesOnly) {
  struct Case {
    const char* name;
    bool ok;
    const char* byte_177;  // what the byte 177 is
  };
  const Case cases[] = {
      {"CP866", true, "▒"},  {"KOI8-R", true, "╠"},     {"CP1251", true, "±"},
      {"CP437", true, "▒"},  {"ISO-8859-5", true, "Б"}, {"UTF-8", false, ""},
      {"UTF-16", false, ""}, {"SHIFT_JIS", false, ""},  {"NO-SUCH-PAGE", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodePage cp;
    std::string err;
    EXPECT_EQ(make_code_page(c.name, "UTF-8", &cp, &err), c.ok) << err;
    if (c.ok) {
      EXPECT_EQ(cp.out[177], c.byte_177);
    }
  }
}

// A locale whose codeset is ASCII (C, POSIX, one not generated) is taken as a UTF-8
// terminal, as the instructor's tool shows the bank; the others keep their own.
TEST(CodePage, AnAsciiLocalesTerminalIsUtf8) {
  struct Case {
    const char* locale;
    const char* codeset;
  };
  for (Case c : {Case{"C", "UTF-8"}, Case{"POSIX", "UTF-8"}, Case{"C.UTF-8", "UTF-8"}}) {
    SCOPED_TRACE(c.locale);
    ASSERT_NE(setlocale(LC_CTYPE, c.locale), nullptr);
    EXPECT_EQ(terminal_codeset(), c.codeset);
  }
  setlocale(LC_CTYPE, "C");
  // The terminal's tables for a code page, as quizgate makes them, then give its letters.
  CodePage cp;
  ASSERT_TRUE(make_code_page("CP1252", terminal_codeset(), &cp, nullptr));
  EXPECT_EQ(decode("\xbfQu\xe9?", cp), "¿Qué?");
}

TEST(CodePage, EncodesAndDecodes) {
  CodePage cp;
  std::string err;
  ASSERT_TRUE(make_code_page("CP866", "UTF-8", &cp, &err));
  std::string bytes, missing;
  ASSERT_TRUE(encode("Привет, мир", cp, &bytes, &missing));
  EXPECT_EQ(bytes.size(), 11u);
  EXPECT_EQ(decode(bytes, cp), "Привет, мир");
  EXPECT_FALSE(encode("цена €", cp, &bytes, &missing));
  EXPECT_EQ(missing, "€");
  // Bytes that are no UTF-8 (a Latin-1 "é", a lead byte cut short) are no character to
  // name.
  for (std::string invalid : {"caf\xe9", "\xd0", "\xd0\xd0\xbf"}) {
    SCOPED_TRACE(::testing::PrintToString(invalid));
    missing = "stale";
    EXPECT_FALSE(encode(invalid, cp, &bytes, &missing));
    EXPECT_EQ(missing, "");
  }
  // A terminal that lacks a character shows "?".
  CodePage ascii;
  ASSERT_TRUE(make_code_page("CP866", "ASCII", &ascii, &err));
  EXPECT_EQ(decode("\x8f"
                   "a",
                   ascii),
            "?a");
}

// A Russian test in UTF-8; each question names its right answer.
std::string russian_source(int n) {
  std::string s;
  for (int q = 1; q <= n; ++q) {
    s += "Вопрос номер " + std::to_string(q) + ": какая буква первая в слове \"дом\"? (key " +
         std::to_string(q % 4 + 1) +
         ")\nA. д\nB. о\nC. м\nD. ж\nANSWER: " + std::string(1, static_cast<char>('A' + q % 4)) +
         "\n\n";
  }
  return s;
}

std::string admin(const TempDir& dir, const std::string& args, int* status) {
  return harness::run(cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) + " " + args + " 2>&1",
                      status);
}

struct BuildCase {
  std::string name;
  std::string extra;  // a question added to a good test
  const char* code_page;
  const char* message;  // nullptr: accepted
  friend void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }
};

class Build : public ::testing::TestWithParam<BuildCase> {};

TEST_P(Build, RefusesWhatTheCodePageCannotHold) {
  const BuildCase& c = GetParam();
  TempDir dir;
  dir.write("ru.txt", russian_source(15) + c.extra);
  int status = -1;
  std::string cp = *c.code_page ? std::string(" --code-page ") + c.code_page : "";
  std::string out = admin(dir, "build" + cp + " ru.txt", &status);
  if (c.message == nullptr) {
    EXPECT_EQ(status, 0) << out;
  } else {
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePageAdmin, Build,
    ::testing::Values(BuildCase{"Russian in CP866", "", "CP866", nullptr},
                      BuildCase{"the shade block is the separator in CP866",
                                "Что это?\nA. ▒\nB. б\nC. в\nD. г\nANSWER: A\n", "CP866",
                                ":107: \"▒\" is the byte 177 (0xB1) in CP866"},
                      BuildCase{"the euro sign is not in CP866",
                                "Цена в €?\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: A\n", "CP866",
                                ":106: \"€\" has no byte in code page CP866"},
                      BuildCase{"an unknown code page", "", "NO-SUCH-PAGE", "not one iconv knows"},
                      BuildCase{"a code page that is not single-byte", "", "UTF-16",
                                "not a single-byte code page"},
                      BuildCase{"without a code page the bank is UTF-8, б in it", "", "", nullptr},
                      BuildCase{"the code page UTF-8 holds б", "", "utf8", nullptr}),
    RowName());

// The code page of a round trip.
class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, IsByteForByte) {
  TempDir a, b;
  a.write("ru.txt", russian_source(20));
  int status = -1;
  std::string cp = std::string(" --code-page ") + GetParam();
  ASSERT_EQ(admin(a, "build" + cp + " ru.txt", &status).find("20 questions"), 0u);
  std::string exported =
      harness::run(cd_into(a) + shell_quote(QUIZGATE_ADMIN_BIN) + " export" + cp);
  EXPECT_NE(exported.find("Вопрос номер 7"), std::string::npos);
  b.write("exported.txt", exported);
  admin(b, "build" + cp + " exported.txt", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(a.read(kQuestionBankFile), b.read(kQuestionBankFile));
  EXPECT_EQ(a.read(kAnswerKeyFile), b.read(kAnswerKeyFile));
}

INSTANTIATE_TEST_SUITE_P(CodePageAdmin, RoundTrip, ::testing::Values("CP866", "KOI8-R", "CP1251"),
                         RowName());

TEST(CodePageAdmin, UserPasswordIsWrittenInTheCodePage) {
  TempDir dir;
  dir.write("in", "пароль\nпароль\n");
  int status = -1;
  std::string out = admin(dir, "user-password --code-page CP866 < in", &status);
  ASSERT_EQ(status, 0) << out;
  Password got = read_password(dir.file(kPasswordFile));
  EXPECT_EQ(got[1], 0xaf);  // "п" in CP866
  EXPECT_EQ(got[6], 0xec);  // "ь"
  dir.write("in", "€uro12\n€uro12\n");
  out = admin(dir, "user-password --code-page CP866 < in", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("\"€\" has no byte in code page CP866"), std::string::npos) << out;
}

TEST(CodePageAdmin, CheckNamesTheCodePagesOfALegacyBank) {
  TempDir dir;
  dir.write("ru.txt", russian_source(15));
  int status = -1;
  admin(dir, "build --code-page CP866 ru.txt", &status);
  ASSERT_EQ(status, 0);
  // The build recorded its code page: check reads the bank in it.
  std::string out = harness::run(
      cd_into(dir) + "LC_ALL=C.UTF-8 " + shell_quote(QUIZGATE_ADMIN_BIN) + " check 2>&1", &status);
  EXPECT_EQ(out.find("system.scr"), std::string::npos) << out;
  // An old lab's bank has no record.
  ASSERT_EQ(unlink(dir.file("lab.cfg").c_str()), 0);
  out = harness::run(
      cd_into(dir) + "LC_ALL=C.UTF-8 " + shell_quote(QUIZGATE_ADMIN_BIN) + " check 2>&1", &status);
  EXPECT_NE(out.find("not valid UTF-8"), std::string::npos) << out;
  EXPECT_NE(out.find("CP866"), std::string::npos) << out;
  out = harness::run(cd_into(dir) + "LC_ALL=C.UTF-8 " + shell_quote(QUIZGATE_ADMIN_BIN) +
                     " check --code-page CP866 2>&1");
  EXPECT_EQ(out.find("system.scr"), std::string::npos) << out;
}

// quizgate with code_page = CP866 on a UTF-8 terminal.
class CodePageSession : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(harness::write_codepage_settings(&err)) << err;
  }
  void start(Terminal& t) {
    t.start("export LC_ALL=C.UTF-8; " + harness::quizgate_in(dir, QUIZGATE_CODEPAGE_BIN),
            dir.path());
    ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
  }
};

TEST_F(CodePageSession, CyrillicPasswordRussianQuestionsAndTheReview) {
  dir.write("ru.txt", russian_source(20));
  int status = -1;
  admin(dir, "build --code-page CP866 ru.txt", &status);
  ASSERT_EQ(status, 0);
  {
    // The instructor sets a Cyrillic user password on quizgate's own screens.
    Terminal t;
    start(t);
    t.type(TEST_INSTRUCTOR_PASSWORD);
    ASSERT_TRUE(t.wait_text("Type The New User Password"));
    t.type("пароль");
    ASSERT_TRUE(t.wait_text("Verify The Password"));
    t.type("пароль");
    EXPECT_EQ(t.wait_exit(), 0);
  }
  CodePage cp;
  std::string err, bytes, missing;
  ASSERT_TRUE(make_code_page("CP866", "UTF-8", &cp, &err));
  ASSERT_TRUE(encode("пароль", cp, &bytes, &missing));
  Password stored = read_password(dir.file(kPasswordFile));
  for (int i = 1; i <= kPasswordLength; ++i)
    EXPECT_EQ(stored[i], static_cast<unsigned char>(bytes[static_cast<size_t>(i - 1)]));

  Terminal t;
  start(t);
  t.type("пароль");
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(harness::wait_question(t, n, "Вопрос номер")) << t.last_screen_text();
    EXPECT_TRUE(t.screen().contains("1. д\n2. о\n3. м\n4. ж")) << t.last_screen_text();
    int key = harness::key_on_screen(t.screen());
    t.type(std::to_string(n <= 10 ? key : key % 4 + 1));
    t.key("Enter");
  }
  ASSERT_TRUE(t.wait_text("You have answered 10 questions out of 15 correctly."))
      << t.last_screen_text();
  t.type("y");
  ASSERT_TRUE(t.wait_for([&](const Screen& s) {
    return s.row(0) == " Question #1" && s.contains("Вопрос номер") &&
           s.contains("The correct answer is #");
  })) << t.last_screen_text();
  for (int n = 1; n <= 15; ++n) t.key("Enter");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_EQ(t.stty_before(), t.stty_after());
}

TEST_F(CodePageSession, BankOfAnOldLabAsItStands) {
  // CP866 bytes with CR LF line ends, as an old lab's editor wrote them.
  CodePage cp;
  std::string err;
  ASSERT_TRUE(make_code_page("CP866", "UTF-8", &cp, &err));
  std::vector<std::string> texts;
  for (int q = 1; q <= 15; ++q) {
    std::string text, missing;
    ASSERT_TRUE(encode(
        "\nСтарый вопрос " + std::to_string(q) + "\n1) да\n2) нет\n3) может быть\n4) не знаю\n", cp,
        &text, &missing));
    texts.push_back(to_text(text));
  }
  ASSERT_NO_FATAL_FAILURE(
      harness::write_lab(dir, harness::bank_of(15, [&](int q) { return texts[q - 1]; }),
                         harness::key_of(15, [](int) { return 2; })));
  Terminal t;
  start(t);
  t.type("abc123");
  ASSERT_TRUE(t.wait_text("Your choice is answer #")) << t.last_screen_text();
  Screen s = t.screen();
  EXPECT_TRUE(
      std::regex_search(s.text(), std::regex("\n\nСтарый вопрос \\d+\n\n1\\) да\n\n2\\) нет\n")))
      << s.text();
  t.signal(SIGTERM);
  EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(t.stty_before(), t.stty_after());
}

}  // namespace
}  // namespace quizgate
