// A lab's own settings: labs in different code pages side by side, each shown in its own
// letters by quizgate-admin and by quizgate; the settings command; and what check finds of
// a bank's letters, of the lab's file and of the logins' locale.
#include "lab_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "answer_key.h"
#include "catalog.h"
#include "harness.h"
#include "lab_check.h"
#include "question_bank.h"
#include "terminal.h"
#include "text.h"

namespace quizgate {
namespace {

using harness::cd_into;
using harness::shell_quote;
using harness::TempDir;
using harness::Terminal;

// An Aiken test of 15 questions, each its text with its number.
std::string aiken_of(const std::string& text) {
  std::string s;
  for (int q = 1; q <= 15; ++q)
    s += text + " " + std::to_string(q) + "\nA. 22\nB. 23\nC. 80\nD. 443\nANSWER: A\n\n";
  return s;
}

std::string admin(const TempDir& dir, const std::string& args, int* status = nullptr) {
  return harness::run(cd_into(dir) + shell_quote(QUIZGATE_ADMIN_BIN) + " " + args + " 2>&1",
                      status);
}

struct LabCase {
  const char* code_page;
  const char* text;  // the first words of each question
};

const LabCase kLabs[] = {
    {"CP1252", "¿Qué puerto usa SSH? conexión"},
    {"CP1251", "Сколько будет 15 + 15?"},
    {"CP866", "Какой порт у SSH?"},
};

// Labs in different code pages, each built with --code-page and nothing in the settings file:
// the build records the code page with the lab, and show and quizgate (in a C locale too)
// show each lab's letters.
TEST(LabSettings, LabsInDifferentCodePagesEachShowTheirLetters) {
  std::vector<TempDir> dirs(std::size(kLabs));
  for (size_t k = 0; k < std::size(kLabs); ++k) {
    const LabCase& lab = kLabs[k];
    SCOPED_TRACE(lab.code_page);
    const TempDir& dir = dirs[k];
    dir.write("test.txt", aiken_of(lab.text));
    int status = -1;
    std::string said =
        admin(dir, "build --code-page " + std::string(lab.code_page) + " test.txt", &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(dir.read("lab.cfg"), "code_page = " + std::string(lab.code_page) + "\n");
    EXPECT_NE(admin(dir, "show 1").find(lab.text), std::string::npos);
    dir.write("in", harness::kUser + "\n" + harness::kUser + "\n");
    admin(dir, "user-password < in", &status);
    ASSERT_EQ(status, 0);
  }
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    std::vector<std::unique_ptr<Terminal>> terminals;
    for (size_t k = 0; k < std::size(kLabs); ++k) {
      terminals.push_back(std::make_unique<Terminal>());
      terminals[k]->start(
          "export LC_ALL=" + std::string(locale) + "; " + harness::quizgate_in(dirs[k]),
          dirs[k].path());
    }
    for (size_t k = 0; k < std::size(kLabs); ++k) {
      Terminal& t = *terminals[k];
      ASSERT_TRUE(t.wait_text("Enter Password")) << t.last_screen_text();
      t.type(harness::kUser);
      EXPECT_TRUE(t.wait_text(kLabs[k].text)) << kLabs[k].code_page << "\n" << t.last_screen_text();
      t.signal(SIGTERM);
      t.wait_exit();
    }
  }
}

// The settings command sets the lab's names in its file and refuses the rest with the reason,
// leaving the file as it was.
TEST(LabSettings, TheSettingsCommandSetsTheLabsNamesOnly) {
  struct Case {
    const char* args;
    int status;
    const char* said;      // part of what it says
    const char* lab_file;  // the file after it
  };
  const Case cases[] = {
      {"language=es question_draw=kernel", 0, "", "language = es\nquestion_draw = kernel\n"},
      {"language=pt_BR language=", 0, "", ""},
      {"instructor_at_screen=no true_false=Verdadero/Falso", 0, "",
       "instructor_at_screen = no\ntrue_false = Verdadero/Falso\n"},
      {"record_limit=1M", 1, "record_limit is the administrator's: root sets it in", ""},
      {"instructor_password=x", 1, "instructor_password is the administrator's", ""},
      {"colour=red", 1, "unknown setting 'colour'", ""},
      {"instructor_at_screen=yes", 1, "a lab may only turn it off", ""},
      {"code_page=NO-SUCH-PAGE", 1, "code page 'NO-SUCH-PAGE' is not one iconv knows", ""},
      {"question_draw=dice", 1, "question_draw: clock or kernel", ""},
      {"true_false=yes", 1, "is not two words around a /", ""},
      {"language=es language=../x", 1, "language: a catalog's name", ""},
      {"language", 2, "usage: quizgate-admin [--dir DIR] settings", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    int status = -1;
    std::string said = admin(dir, std::string("settings ") + c.args, &status);
    EXPECT_EQ(status, c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    struct stat st {};
    std::string file = stat(dir.file("lab.cfg").c_str(), &st) == 0 ? dir.read("lab.cfg") : "";
    EXPECT_EQ(file, c.lab_file);
  }
  // What it shows: each setting and where it comes from.
  TempDir dir;
  admin(dir, "settings language=es");
  std::string shown = admin(dir, "settings");
  for (std::string line :
       {"language = es  # ./lab.cfg\n", "code_page = (none: bytes as they are)  # default\n",
        "record_limit = 8M  # default; the administrator's\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
}

// A lab's code page changes only with its bank: the settings command refuses another code
// page for a bank of letters above ASCII, naming the build that mends it, and takes it for a
// bank of ASCII alone, which reads the same in each.
TEST(LabSettings, ACodePageOtherThanTheBanksIsRefused) {
  struct Case {
    const char* source_text;
    const char* args;
    int status;
    const char* said;
    const char* lab_file;
  };
  const Case cases[] = {
      {"¿Qué puerto usa SSH?", "code_page=CP1251", 1,
       "system.scr: the bank was built in CP1252, and in CP1251 its students would see other "
       "letters; mend: quizgate-admin --dir . build --code-page CP1251 SOURCE",
       "code_page = CP1252\n"},
      {"¿Qué puerto usa SSH?", "code_page=", 1, "the bank was built in CP1252, and without one",
       "code_page = CP1252\n"},
      {"¿Qué puerto usa SSH?", "code_page=CP1252 language=es", 0, "",
       "code_page = CP1252\nlanguage = es\n"},
      {"Which port does SSH use?", "code_page=CP1251", 0, "", "code_page = CP1251\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source_text) + " " + c.args);
    TempDir dir;
    dir.write("test.txt", aiken_of(c.source_text));
    int status = -1;
    admin(dir, "build --code-page CP1252 test.txt", &status);
    ASSERT_EQ(status, 0);
    std::string said = admin(dir, std::string("settings ") + c.args, &status);
    EXPECT_EQ(status, c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(dir.read("lab.cfg"), c.lab_file);
  }
  // An old lab's bank, copied in with no record of its code page, takes one it reads as
  // letters in, and a UTF-8 bank none.
  struct Unrecorded {
    const char* bank;  // the fixture's, or a UTF-8 bank built without a code page
    const char* code_page;
    int status;
    const char* said;
  };
  const Unrecorded unrecorded[] = {
      {"cp866-lab", "CP866", 0, ""},
      {"cp866-lab", "CP1252", 1, "system.scr: the bank does not read as letters in CP1252"},
      {nullptr, "CP1251", 1, "system.scr: the bank is UTF-8, and in CP1251"},
  };
  for (const Unrecorded& u : unrecorded) {
    SCOPED_TRACE(std::string(u.bank ? u.bank : "UTF-8") + " " + u.code_page);
    TempDir dir;
    int status = -1;
    if (u.bank) {
      std::string fixture = std::string(QUIZGATE_SOURCE_DIR) + "/tests/fixtures/" + u.bank + "/";
      harness::run("cp " + shell_quote(fixture + kQuestionBankFile) + " " +
                   shell_quote(fixture + kAnswerKeyFile) + " " + shell_quote(dir.path()));
    } else {
      dir.write("test.txt", aiken_of("¿Qué puerto usa SSH?"));
      admin(dir, "build test.txt", &status);
      ASSERT_EQ(status, 0);
    }
    std::string said = admin(dir, "settings code_page=" + std::string(u.code_page), &status);
    EXPECT_EQ(status, u.status) << said;
    EXPECT_NE(said.find(u.said), std::string::npos) << said;
  }
  // The mend it names: a build in the new code page, which records it.
  TempDir dir;
  dir.write("test.txt", aiken_of("Сколько будет 15 + 15?"));
  int status = -1;
  admin(dir, "build --code-page CP1252 test.txt", &status);
  EXPECT_EQ(status, 1);  // CP1252 has no Cyrillic letters
  admin(dir, "build --code-page CP1251 test.txt", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(dir.read("lab.cfg"), "code_page = CP1251\n");
  EXPECT_NE(admin(dir, "show 1").find("Сколько будет 15 + 15?"), std::string::npos);
}

// A UTF-8 lab's questions, whose letters hold the byte 177 (ñ is C3 B1, б is D0 B1, ± is C2
// B1), as a Spanish and a Russian teacher write them.
struct Utf8Question {
  const char* text;
  std::vector<const char*> options;  // two for a true-false question
  int right;                         // 1..
};

struct Utf8Lab {
  const char* name;
  const char* language;
  const char* source;  // the source's file name, which says its format
  std::vector<Utf8Question> questions;
  // What the lab's screens say, in its language.
  const char *heading, *prompt, *answered, *yes, *your_answer, *press_enter;
};

const Utf8Lab kUtf8Labs[] = {
    {"Spanish GIFT",
     "es",
     "test.gift",
     {{"¿Qué año llegó Colón a América?", {"1492", "1521", "1808"}, 1},
      {"España está en Europa.", {"Verdadero", "Falso"}, 1},
      {"¿Cuántos años tiene un siglo?", {"10", "100", "1000"}, 2},
      {"Un niño de diez años es un adulto.", {"Verdadero", "Falso"}, 2},
      {"¿Qué montaña es la más alta de España?", {"Mulhacén", "Aneto", "Teide"}, 3},
      {"El señor López enseña español.", {"Verdadero", "Falso"}, 1},
      {"¿Qué es x si x² = 4?", {"±2", "4", "16"}, 1},
      {"La mañana viene antes de la tarde.", {"Verdadero", "Falso"}, 1},
      {"¿En qué mes empieza el año?", {"Diciembre", "Enero", "Marzo"}, 2},
      {"El otoño sigue al verano.", {"Verdadero", "Falso"}, 1},
      {"¿Cuál es la capital de España?", {"Sevilla", "Barcelona", "Madrid"}, 3},
      {"Una araña tiene seis patas.", {"Verdadero", "Falso"}, 2},
      {"¿Qué pequeño animal hace miel?", {"La abeja", "La hormiga", "La araña"}, 1},
      {"El año tiene doce meses.", {"Verdadero", "Falso"}, 1},
      {"¿Cuántos días tiene un año bisiesto?", {"365", "366", "364"}, 2}},
     " Pregunta %d",
     "Tu respuesta: ",
     "Has respondido correctamente %d preguntas de 15.",
     "s",
     "Tu respuesta es la %c.",
     "Pulsa <Intro> para continuar."},
    {"Russian Aiken",
     "ru",
     "test.txt",
     {{"Сколько будет 15 + 15?", {"20", "30", "40"}, 2},
      {"Какая буква идёт после «а»?", {"б", "в", "г"}, 1},
      {"Сколько будет 2 + 2?", {"3", "4", "5"}, 2},
      {"Чему равен x, если x² = 9?", {"±3", "9", "81"}, 1},
      {"Где был Гагарин в 1961 году?", {"На Луне", "На Марсе", "В космосе"}, 3},
      {"Сколько будет 7 + 8?", {"15", "16", "14"}, 1},
      {"Какой город стоит на Неве?", {"Москва", "Санкт-Петербург", "Казань"}, 2},
      {"Что больше: 5 или 3?", {"3", "Они равны", "5"}, 3},
      {"Сколько будет 10 - 4?", {"6", "5", "4"}, 1},
      {"Какое дерево белое?", {"Дуб", "Берёза", "Ель"}, 2},
      {"Сколько будет 3 · 3?", {"6", "8", "9"}, 3},
      {"Кто пишет книги?", {"Писатель", "Врач", "Повар"}, 1},
      {"Сколько ног у бабочки?", {"4", "6", "8"}, 2},
      {"Какой цвет у неба?", {"Красный", "Зелёный", "Голубой"}, 3},
      {"Сколько будет 100 / 4?", {"25", "20", "40"}, 1}},
     " Вопрос %d",
     "Ваш ответ: ",
     "Вы правильно ответили на %d вопросов из 15.",
     "д",
     "Ваш ответ: %c.",
     "Нажмите <Enter>, чтобы продолжить."},
};

// The lab's questions in its source's format: Aiken, or GIFT with its true-false questions
// as {T} and {F}, so that the bank has them in the language's words.
std::string source_of(const Utf8Lab& lab) {
  std::string s;
  bool gift = std::string(lab.source).ends_with(".gift");
  for (const Utf8Question& q : lab.questions) {
    if (gift && q.options.size() == 2) {
      s += std::string(q.text) + (q.right == 1 ? " {T}\n\n" : " {F}\n\n");
      continue;
    }
    s += std::string(q.text) + (gift ? " {" : "\n");
    for (size_t k = 0; k < q.options.size(); ++k) {
      bool right = static_cast<int>(k) + 1 == q.right;
      s += gift ? std::string(right ? "=" : "~") + q.options[k] + " "
                : std::string(1, static_cast<char>('A' + k)) + ". " + q.options[k] + "\n";
    }
    s +=
        gift ? "}\n\n" : "ANSWER: " + std::string(1, static_cast<char>('A' + q.right - 1)) + "\n\n";
  }
  return s;
}

// A UTF-8 lab built without a code page, in its language: build records the code page UTF-8,
// and list, show, export and check read the letters back.
std::string build_utf8_lab(const Utf8Lab& lab, const TempDir& dir) {
  dir.write(lab.source, source_of(lab));
  int status = -1;
  admin(dir, std::string("settings language=") + lab.language, &status);
  EXPECT_EQ(status, 0);
  std::string said = admin(dir, std::string("build --keep-order ") + lab.source, &status);
  EXPECT_EQ(status, 0) << said;
  dir.write("in", harness::kUser + "\n" + harness::kUser + "\n");
  admin(dir, "user-password < in", &status);
  EXPECT_EQ(status, 0);
  return said;
}

class Utf8Labs : public harness::WithRows<::testing::Test, Utf8Lab> {};

TEST_P(Utf8Labs, BuildRecordsUtf8AndTheCommandsGiveTheLettersBack) {
  const Utf8Lab& lab = GetParam();
  TempDir dir;
  build_utf8_lab(lab, dir);
  EXPECT_EQ(dir.read("lab.cfg"),
            "language = " + std::string(lab.language) + "\ncode_page = UTF-8\n");
  std::string bank = dir.read(kQuestionBankFile);
  EXPECT_EQ(std::count(bank.begin(), bank.end(), static_cast<char>(kSeparator)), 15);
  std::string list = admin(dir, "list");
  for (size_t q = 0; q < lab.questions.size(); ++q) {
    const Utf8Question& question = lab.questions[q];
    EXPECT_NE(list.find(question.text), std::string::npos) << list;
    std::string shown = admin(dir, "show " + std::to_string(q + 1));
    for (size_t k = 0; k < question.options.size(); ++k)
      EXPECT_NE(shown.find(std::to_string(k + 1) + ". " + question.options[k] + "\n"),
                std::string::npos)
          << shown;
  }
  // The export builds the same bank and key again.
  bool gift = std::string(lab.source).ends_with(".gift");
  TempDir again;
  int status = -1;
  std::string exported =
      admin(dir, std::string("export --format ") + (gift ? "gift" : "aiken"), &status);
  ASSERT_EQ(status, 0) << exported;
  EXPECT_NE(exported.find(lab.questions[0].text), std::string::npos) << exported;
  again.write(lab.source, exported);
  std::string said = admin(again, std::string("build --keep-order ") + lab.source, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(again.read(kQuestionBankFile), bank);
  EXPECT_EQ(again.read(kAnswerKeyFile), dir.read(kAnswerKeyFile));
  std::string checked = admin(dir, "check", &status);
  EXPECT_EQ(status, 0) << checked;
  EXPECT_NE(checked.find("no problems found"), std::string::npos) << checked;
}

// The student's every screen in the lab's language, the letters right: each question, the
// answers taken, the results and the review.
TEST_P(Utf8Labs, QuizgateShowsEveryLetter) {
  const Utf8Lab& lab = GetParam();
  TempDir dir;
  build_utf8_lab(lab, dir);
  Terminal t;
  t.start("export LC_ALL=C.UTF-8; " + harness::quizgate_in(dir), dir.path());
  ASSERT_TRUE(t.wait_for([](const harness::Screen& s) { return !s.text().empty(); }));
  t.type(harness::kUser);
  auto question_on = [&](const harness::Screen& s, int row) -> const Utf8Question* {
    for (const Utf8Question& q : lab.questions)
      if (s.row(row) == q.text) return &q;
    return nullptr;
  };
  std::map<std::string, std::pair<int, int>> given;  // text: the answer given, the right one
  for (int n = 1; n <= 15; ++n) {
    const Utf8Question* q = nullptr;
    ASSERT_TRUE(t.wait_for([&](const harness::Screen& s) {
      q = question_on(s, 3);
      return s.row(1) == fill(lab.heading, {std::to_string(n)}) && q != nullptr &&
             s.contains(trim_right(lab.prompt));
    })) << n
        << "\n"
        << t.last_screen_text();
    std::string options;
    for (size_t k = 0; k < q->options.size(); ++k)
      options += std::to_string(k + 1) + ". " + q->options[k] + "\n";
    EXPECT_TRUE(t.screen().contains(options)) << t.last_screen_text();
    auto count = static_cast<int>(q->options.size());
    int answer = n <= 9 ? q->right : q->right % count + 1;
    given[q->text] = {answer, q->right};
    t.type(std::to_string(answer) + "\n");
  }
  ASSERT_TRUE(t.wait_text(fill(lab.answered, {"9"}))) << t.last_screen_text();
  t.type(lab.yes);
  for (int n = 1; n <= 15; ++n) {
    const Utf8Question* q = nullptr;
    ASSERT_TRUE(t.wait_for([&](const harness::Screen& s) {
      q = question_on(s, 2);
      return s.row(0) == fill(lab.heading, {std::to_string(n)}) && q != nullptr &&
             s.contains(lab.press_enter);
    })) << n
        << "\n"
        << t.last_screen_text();
    EXPECT_TRUE(t.screen().contains(fill(lab.your_answer, {std::to_string(given[q->text].first)})))
        << t.last_screen_text();
    t.key("Enter");
  }
  EXPECT_EQ(t.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, Utf8Labs, ::testing::ValuesIn(kUtf8Labs), harness::RowName());

// build's review reads the UTF-8 bank it wrote as the screen shows it: a question given twice
// is found whatever letters it holds.
TEST(Utf8Bank, BuildFindsAQuestionGivenTwice) {
  TempDir dir;
  dir.write("test.txt",
            aiken_of("¿Qué año?") + "¿Qué año? 1\nA. 22\nB. 23\nC. 80\nD. 443\nANSWER: A\n");
  int status = -1;
  std::string said = admin(dir, "build test.txt", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("test.txt:106: warning: the same text and options as question 1"),
            std::string::npos)
      << said;
}

// A lab whose bank was built in CP866 goes back to UTF-8 with build --code-page UTF-8.
TEST(Utf8Bank, BuildWithTheCodePageUtf8TakesALabBackToIt) {
  TempDir dir;
  dir.write("test.txt", aiken_of("Сколько будет 15 + 15?"));
  int status = -1;
  admin(dir, "build --code-page CP866 test.txt", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(dir.read("lab.cfg"), "code_page = CP866\n");
  std::string said = admin(dir, "build --code-page UTF-8 test.txt", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(dir.read("lab.cfg"), "code_page = UTF-8\n");
  EXPECT_NE(admin(dir, "show 15").find("Сколько будет 15 + 15? 15"), std::string::npos);
  EXPECT_NE(dir.read(kQuestionBankFile).find("\xd0\xff\x31"), std::string::npos);  // б escaped
}

// A UTF-8 bank whose lab lost its record (copied without lab.cfg): check names the setting
// that mends it, settings takes code_page=UTF-8 for it and for no bank that is not UTF-8,
// and keeps the record of a bank whose letters need it.
TEST(Utf8Bank, TheCodePageUtf8IsSetOnlyForAUtf8Bank) {
  TempDir dir;
  dir.write("test.txt", aiken_of("Сколько будет 15 + 15?"));
  int status = -1;
  admin(dir, "build test.txt", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(unlink(dir.file("lab.cfg").c_str()), 0);
  std::string checked = admin(dir, "check", &status);
  EXPECT_NE(checked.find("system.scr: offset 18: the escape of the byte 177 that a UTF-8 bank "
                         "holds, but the lab does not say its bank is UTF-8"),
            std::string::npos)
      << checked;
  EXPECT_NE(checked.find("mend: quizgate-admin --dir . settings code_page=UTF-8"),
            std::string::npos);
  std::string said = admin(dir, "settings code_page=utf8", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(admin(dir, "show 1").find("Сколько будет 15 + 15? 1"), std::string::npos);
  const struct {
    const char* args;
    const char* said;
  } refused[] = {
      {"code_page=", "without code_page = UTF-8 its students would see other letters; keep it"},
      {"code_page=CP1251", "the bank was built in utf8, and in CP1251 its students would see"},
  };
  for (const auto& r : refused) {
    said = admin(dir, std::string("settings ") + r.args, &status);
    EXPECT_EQ(status, 1) << r.args;
    EXPECT_NE(said.find(r.said), std::string::npos) << said;
    EXPECT_EQ(dir.read("lab.cfg"), "code_page = utf8\n");
  }
  // An old lab's CP866 bank is no UTF-8 bank.
  TempDir old;
  std::string fixture = std::string(QUIZGATE_SOURCE_DIR) + "/tests/fixtures/cp866-lab/";
  harness::run("cp " + shell_quote(fixture + kQuestionBankFile) + " " +
               shell_quote(fixture + kAnswerKeyFile) + " " + shell_quote(old.path()));
  said = admin(old, "settings code_page=UTF-8", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("system.scr: the bank does not read as letters in UTF-8; mend: "
                      "quizgate-admin --dir . build --code-page UTF-8 SOURCE"),
            std::string::npos)
      << said;
}

// What check finds of a lab's own settings and of a bank that does not read as letters in
// the code page the lab gives it.
TEST(LabSettings, CheckFindsTheLabsFileAndABankOfAnotherCodePage) {
  struct Case {
    const char* name;
    const char* text;      // the questions' first words
    const char* build;     // the options of the build
    const char* lab_file;  // then written over the lab's file
    std::vector<std::string> findings;
    std::vector<std::string> none;  // parts no finding holds
  };
  const Case cases[] = {
      {"a UTF-8 bank given CP1252",
       "¿Qué puerto usa SSH?",
       "",
       "code_page = CP1252\n",
       {"system.scr: its bytes above 127 mostly do not read as letters in its code page CP1252",
        "mend: quizgate-admin --dir . build --code-page NAME SOURCE"},
       {}},
      {"a CP866 bank given CP1252",
       "Какой порт у SSH?",
       "--code-page CP866",
       "code_page = CP1252\n",
       {"do not read as letters in its code page CP1252 (they do in CP866"},
       {}},
      {"a CP1252 bank as built",
       "¿Qué puerto usa SSH?",
       "--code-page CP1252",
       nullptr,
       {},
       {"system.scr", "lab.cfg"}},
      {"the administrator's and unknown names",
       "¿Qué?",
       "--code-page CP1252",
       "code_page = CP1252\nrecord_limit = 1G\ncolour = red\n",
       {"lab.cfg:2: record_limit is the administrator's, set in the settings file",
        "lab.cfg:3: unknown setting 'colour'"},
       {"system.scr"}},
      {"a code page iconv does not know",
       "SSH?",
       "",
       "code_page = NO-SUCH-PAGE\n",
       {"lab.cfg: code_page: code page 'NO-SUCH-PAGE' is not one iconv knows"},
       {}},
      {"a language without a catalog",
       "SSH?",
       "",
       "language = xx\n",
       {"lab.cfg: language: there is no catalog for \"xx\", so the students see the screens "
        "in English"},
       {}},
      {"languages with a catalog, one of them by its language alone",
       "SSH?",
       "",
       "language = pt_BR\n",
       {},
       {"lab.cfg"}},
      {"the draw the lab sets",
       "SSH?",
       "",
       "question_draw = kernel\n",
       {"from the kernel's random source"},
       {"lab.cfg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("test.txt", aiken_of(c.text));
    int status = -1;
    admin(dir, std::string("build ") + c.build + " test.txt", &status);
    ASSERT_EQ(status, 0);
    if (c.lab_file) dir.write("lab.cfg", c.lab_file);
    std::string said = admin(dir, "check");
    for (const std::string& f : c.findings) EXPECT_NE(said.find(f), std::string::npos) << said;
    for (const std::string& n : c.none) EXPECT_EQ(said.find(n), std::string::npos) << said;
  }
}

// The locale the students' logins get, from the files pam_env and systemd read, and the
// terminal encoding quizgate takes it to have.
TEST(LoginLocale, FromTheFilesTheLoginsRead) {
  struct Case {
    const char* first;
    const char* second;
    const char* name;
    const char* value;
    int file;  // 1 or 2: the file that set it; 0: none
  };
  const Case cases[] = {
      {"", "", "", "", 0},
      {"#  File generated by update-locale\nLANG=es_ES.UTF-8\n", "", "LANG", "es_ES.UTF-8", 1},
      {"LANG=\"ru_RU.KOI8-R\"\n", "", "LANG", "ru_RU.KOI8-R", 1},
      {"LANG=es_ES.UTF-8\nLC_CTYPE=C\n", "", "LC_CTYPE", "C", 1},
      {"LC_CTYPE=C\nLC_ALL='fr_FR'\n", "", "LC_ALL", "fr_FR", 1},
      {"LANG=es_ES.UTF-8\n", "LANG=ru_RU.CP1251\n", "LANG", "ru_RU.CP1251", 2},
      {"LANG=es_ES.UTF-8\n", "LANG=\n", "", "", 0},  // set empty: the C locale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.second);
    TempDir dir;
    dir.write("locale", c.first);
    dir.write("locale.conf", c.second);
    LoginLocale l = login_locale({dir.file("locale"), dir.file("locale.conf"), dir.file("none")});
    EXPECT_EQ(l.name, c.name);
    EXPECT_EQ(l.value, c.value);
    EXPECT_EQ(l.file, c.file == 0   ? ""
                      : c.file == 1 ? dir.file("locale")
                                    : dir.file("locale.conf"));
  }
  for (const char* locale : {"", "C", "POSIX", "xx_NOWHERE.ISO-8859-1", "C.UTF-8"})
    EXPECT_EQ(terminal_codeset_of(locale), "UTF-8") << locale;
}

// A login locale of a codeset that lacks the bank's letters is reported, where such a locale
// can be made here (localedef, into a directory of the test's own).
TEST(LoginLocale, ATerminalThatCannotShowTheBanksLettersIsReported) {
  TempDir dir;
  int status = -1;
  harness::run(
      "localedef -i es_ES -f ISO-8859-1 " + shell_quote(dir.file("es_ES.ISO-8859-1")) + " 2>&1",
      &status);
  if (status != 0 && status != 1) GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
  const char* was = getenv("LOCPATH");
  std::string old = was ? was : "";
  setenv("LOCPATH", dir.path().c_str(), 1);
  if (terminal_codeset_of("es_ES.ISO-8859-1") != "ISO-8859-1") {
    was ? setenv("LOCPATH", old.c_str(), 1) : unsetenv("LOCPATH");
    GTEST_SKIP() << "the locale made is not taken";
  }
  dir.write("locale", "LANG=es_ES.ISO-8859-1\n");
  const std::string spanish = "\xbfQu\xe9 puerto?";  // CP1252
  const std::string russian = "\xd1\xea\xee\xeb\xfc\xea\xee";
  EXPECT_TRUE(login_terminal_findings(spanish, "CP1252", {dir.file("locale")}).empty());
  std::vector<Finding> found = login_terminal_findings(russian, "CP1251", {dir.file("locale")});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, dir.file("locale"));
  EXPECT_NE(found[0].message.find("LANG=es_ES.ISO-8859-1 (ISO-8859-1), whose terminals cannot "
                                  "show \"С\""),
            std::string::npos)
      << found[0].message;
  // A bank without a code page is UTF-8, which a Latin-1 terminal shows as other letters.
  EXPECT_EQ(login_terminal_findings("caf\xc3\xa9", "", {dir.file("locale")}).size(), 1u);
  EXPECT_TRUE(login_terminal_findings("plain ASCII", "", {dir.file("locale")}).empty());
  was ? setenv("LOCPATH", old.c_str(), 1) : unsetenv("LOCPATH");
}

}  // namespace
}  // namespace quizgate
