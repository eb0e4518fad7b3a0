// An old lab's files, made byte by byte by tests/fixtures/make_fixtures.sh from the layouts
// alone: quizgate reads them as they stand, and the writers give back the same bytes. Each
// layout's constants (where the password bytes stand, which code means which answer, how a
// question is laid out) are held here by bytes that none of the programs wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "answer_key.h"
#include "harness.h"
#include "password_file.h"
#include "question_bank.h"
#include "settings_writer.h"
#include "terminal.h"

namespace quizgate {
namespace {

using harness::kInstructor;
using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

// The right answers of questions 1 to 15 of both labs, as the script writes them.
constexpr char kAnswers[] = "241331422341143";

struct OldLab {
  const char* name;            // the fixture's directory, under tests/fixtures
  const char* password;        // as typed, in UTF-8
  const char* password_bytes;  // as stored
  const char* build_options;   // of the build that gives the same bank
  const char* question;        // a question's text on the screen, its number in (\d+)
  bool code_page;              // read through CP866
};

const OldLab kLabs[] = {
    {"old-lab", "Lab-42", "Lab-42", "", "Question (\\d+) of the old lab\\?", false},
    {"cp866-lab", "пароль", "\xaf\xa0\xe0\xae\xab\xec", "--code-page CP866 ", "Вопрос (\\d+)\\?",
     true},
};

std::string fixture(const OldLab& lab, const std::string& file) {
  return std::string(QUIZGATE_SOURCE_DIR) + "/tests/fixtures/" + lab.name + "/" + file;
}

std::string bytes_of(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(read_file(path, &bytes)) << path;
  return bytes;
}

// A copy of the fixture's files in dir, the password file included unless told otherwise.
void copy_lab(const OldLab& lab, const TempDir& dir, bool password = true) {
  for (const char* f : {kAnswerKeyFile, kQuestionBankFile, kPasswordFile, "week.txt"})
    if (password || std::string(f) != kPasswordFile) dir.write(f, bytes_of(fixture(lab, f)));
}

class OldLabs : public harness::WithRows<::testing::Test, OldLab> {
 protected:
  void SetUp() override {
    if (!GetParam().code_page) return;
    std::string err;
    ASSERT_TRUE(harness::write_codepage_settings(&err)) << err;
  }

  // quizgate in dir on a UTF-8 terminal, at its password screen.
  void start(Terminal& t, const TempDir& dir) {
    std::string program = GetParam().code_page ? QUIZGATE_CODEPAGE_BIN : QUIZGATE_BIN;
    t.start("export LC_ALL=C.UTF-8; " + harness::quizgate_in(dir, program), dir.path());
    ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
  }
};

// The readers' side of each layout, held to bytes they did not write.
TEST_P(OldLabs, TheReadersTakeTheStoredPasswordAndKey) {
  const OldLab& lab = GetParam();
  EXPECT_EQ(password_bytes(read_password(fixture(lab, kPasswordFile))), lab.password_bytes);
  TextFile key;
  ASSERT_TRUE(key.open(fixture(lab, kAnswerKeyFile)));
  ASSERT_EQ(count_entries(key), 15);
  for (int q = 1; q <= 15; ++q) EXPECT_EQ(answer_for(key, q), kAnswers[q - 1]) << q;
}

// The password typed, every question of the bank shown with its number, and the score of
// the right answers that the key holds.
TEST_P(OldLabs, QuizgateReadsItAsItStands) {
  const OldLab& lab = GetParam();
  TempDir dir;
  copy_lab(lab, dir);
  Terminal t;
  start(t, dir);
  t.type(lab.password);
  std::string asked;
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(harness::wait_question(t, n)) << t.last_screen_text();
    std::string text = t.screen().text();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(lab.question))) << text;
    int q = std::stoi(m[1].str());
    ASSERT_TRUE(q >= 1 && q <= 15) << text;
    asked += "," + std::to_string(q);
    EXPECT_NE(text.find(lab.code_page ? "1. один\n2. два\n3. три\n4. четыре"
                                      : "1. alpha\n2. beta\n3. gamma\n4. delta"),
              std::string::npos)
        << text;
    t.type(std::string(1, kAnswers[q - 1]) + "\n");
  }
  EXPECT_TRUE(t.wait_text("You have answered 15 questions out of 15 correctly.")) << asked;
  t.type("n");
  EXPECT_EQ(t.wait_exit(), 0);
}

// An old bank's 0xFF (a no-break space in CP866) before the 0x31 of a "1" is the escape of
// no UTF-8 bank: show and quizgate give it as they always have.
TEST_P(OldLabs, AByte0xFFBeforeA1StaysAsItStands) {
  const OldLab& lab = GetParam();
  TempDir dir;
  copy_lab(lab, dir);
  // The space before each question's number becomes 0xFF.
  std::string bank = dir.read(kQuestionBankFile);
  std::string before = lab.code_page ? "\xe1 " : "Question ";
  for (size_t at = 0; (at = bank.find(before, at)) != std::string::npos; at += before.size())
    bank[at + before.size() - 1] = '\xff';
  dir.write(kQuestionBankFile, bank);
  std::string shown = harness::run(harness::cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) +
                                   (lab.code_page ? " show --code-page CP866 1" : " show 1"));
  std::string first = lab.code_page ? "Вопрос\u00a01?"
                                    : "Question\xff"
                                      "1 of";
  EXPECT_NE(shown.find(first), std::string::npos) << shown;
  if (!lab.code_page) return;  // a UTF-8 terminal shows a lone 0xFF as nothing at all
  Terminal t;
  start(t, dir);
  t.type(lab.password);
  ASSERT_TRUE(harness::wait_question(t, 1)) << t.last_screen_text();
  std::string text = t.screen().text();
  EXPECT_TRUE(std::regex_search(text, std::regex("Вопрос\u00a0\\d+\\?"))) << text;
}

// A build of the matching source gives the key and the bank byte for byte.
TEST_P(OldLabs, TheBuildGivesItsKeyAndBank) {
  const OldLab& lab = GetParam();
  TempDir dir;
  dir.write("week.txt", bytes_of(fixture(lab, "week.txt")));
  int status = -1;
  std::string said = harness::run(harness::cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) +
                                      " build " + lab.build_options + "week.txt 2>&1",
                                  &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(dir.read(kAnswerKeyFile), bytes_of(fixture(lab, kAnswerKeyFile)));
  EXPECT_EQ(dir.read(kQuestionBankFile), bytes_of(fixture(lab, kQuestionBankFile)));
  // The lab's own file records the code page the bank needs, and an ASCII bank needs none.
  struct stat st {};
  EXPECT_EQ(stat(dir.file("lab.cfg").c_str(), &st) == 0 ? dir.read("lab.cfg") : "",
            lab.code_page ? "code_page = CP866\n" : "");
}

// Both password changes give the password file byte for byte: quizgate's own at its screen,
// and, where the password needs no code page, user-password.
TEST_P(OldLabs, ThePasswordChangesGiveItsPasswordFile) {
  const OldLab& lab = GetParam();
  TempDir dir;
  copy_lab(lab, dir);
  std::string err;
  ASSERT_TRUE(write_password(dir.file(kPasswordFile), password_from("zzz999"), &err)) << err;
  Terminal t;
  start(t, dir);
  t.type(kInstructor);
  ASSERT_TRUE(t.wait_text("Type The New User Password")) << t.last_screen_text();
  t.type(lab.password);
  ASSERT_TRUE(t.wait_text("Verify The Password")) << t.last_screen_text();
  t.type(lab.password);
  EXPECT_EQ(t.wait_exit(), 0) << t.last_screen_text();
  EXPECT_EQ(dir.read(kPasswordFile), bytes_of(fixture(lab, kPasswordFile)));
  if (lab.code_page) return;  // user-password takes its code page from the settings file
  ASSERT_TRUE(write_password(dir.file(kPasswordFile), password_from("zzz999"), &err)) << err;
  int status = -1;
  harness::run(harness::cd_into(dir) + "printf '%s\\n%s\\n' " + lab.password + " " + lab.password +
                   " | " + shell_quote(QUIZGATE_ADMIN_BIN) + " user-password 2>&1",
               &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(dir.read(kPasswordFile), bytes_of(fixture(lab, kPasswordFile)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OldLabs, ::testing::ValuesIn(kLabs), harness::RowName());

}  // namespace
}  // namespace quizgate
