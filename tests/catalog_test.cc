// The catalogs of the student's screens: each language's texts and keys as the screens take
// them, the plural forms, the code page's bytes, English wherever no catalog answers, the
// environment left as it was, and, as root, the setgid program in a lab in Russian whatever
// the student's own locale says.
#include "catalog.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <clocale>
#include <cstdlib>

#include "answer_key.h"
#include "codepage.h"
#include "harness.h"
#include "lab_setup.h"
#include "password_file.h"
#include "question_bank.h"
#include "screens.h"
#include "settings_writer.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {
namespace {

using harness::kInstructor;
using harness::kUser;
using harness::shell_quote;
using harness::Terminal;

class Catalogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bind_catalogs(QUIZGATE_BUILD_LOCALE_DIR); }
};

// Every text of t, in turn.
std::vector<std::string> all_texts(const ScreenTexts& t) {
  std::vector<std::string> texts = {
      t.enter_password,  t.invalid_password, t.database_error, t.new_password,
      t.verify_password, t.not_changed,      t.press_any_key,  t.question,
      t.choose,          t.your_choice,      t.satisfactory,   t.not_satisfactory,
      t.review_prompt,   t.your_answer,      t.correct_answer, t.press_enter};
  texts.insert(texts.end(), t.answered.begin(), t.answered.end());
  return texts;
}

struct Language {
  const char* name;
  const char* yes;
  const char* no;
  const char* true_word;
  const char* false_word;
};

const Language kLanguages[] = {
    {"es", "s", "n", "Verdadero", "Falso"},  {"pt", "s", "n", "Verdadeiro", "Falso"},
    {"fr", "o", "n", "Vrai", "Faux"},        {"de", "j", "n", "Wahr", "Falsch"},
    {"it", "s", "n", "Vero", "Falso"},       {"ca", "s", "n", "Cert", "Fals"},
    {"gl", "s", "n", "Verdadeiro", "Falso"}, {"ru", "д", "н", "Верно", "Неверно"},
    {"uk", "т", "н", "Правда", "Неправда"},  {"pl", "t", "n", "Prawda", "Fałsz"},
    {"hu", "i", "n", "Igaz", "Hamis"},       {"id", "y", "t", "Benar", "Salah"},
};

// The languages of po/LINGUAS.
std::vector<std::string> linguas() {
  std::string text;
  EXPECT_TRUE(read_file(std::string(QUIZGATE_SOURCE_DIR) + "/po/LINGUAS", &text));
  std::vector<std::string> names;
  for_each_line(text, [&](int, std::string_view line) {
    if (!line.empty() && line[0] != '#') names.emplace_back(trim(line));
  });
  return names;
}

// Each catalog translates every text, keeps each on one line the screen holds, has two keys
// of its own, named in the review question, and so leaves every screen the rows the English
// takes.
TEST_F(Catalogs, EveryLanguageTranslatesEachTextAsTheScreensTakeIt) {
  ScreenTexts english = screen_texts("", "");
  const std::string text = "\n\nQ?\n\n1. a\n2. b\n";
  std::vector<std::string> names = linguas();
  EXPECT_EQ(names.size(), std::size(kLanguages));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScreenTexts t = screen_texts(name, "");
    // y and n stand for keys the catalog gives that are refused (two letters, one key for
    // both): none of these languages says y and n.
    EXPECT_NE(t.yes + t.no, "yn");
    EXPECT_NE(t.review_prompt.find("(" + t.yes + "/" + t.no + ")"), std::string::npos)
        << t.review_prompt;
    std::vector<std::string> texts = all_texts(t), originals = all_texts(english);
    for (size_t k = 0; k < texts.size(); ++k) {
      EXPECT_NE(texts[k], originals[k]);
      EXPECT_EQ(texts[k].find('\n'), std::string::npos) << texts[k];
      EXPECT_LE(columns(texts[k]), 78u) << texts[k];
      EXPECT_EQ(first_invalid_utf8(texts[k]), -1) << texts[k];
    }
    for (int n = 0; n <= kTestLength; ++n)
      EXPECT_NE(t.answered[static_cast<size_t>(n)].find(" " + std::to_string(n) + " "),
                std::string::npos)
          << t.answered[static_cast<size_t>(n)];
    EXPECT_EQ(rows_on_screen(question_screen(t, 15, text)),
              rows_on_screen(question_screen(english, 15, text)));
    EXPECT_EQ(rows_on_screen(review_screen(t, 15, text, '1', '2')),
              rows_on_screen(review_screen(english, 15, text, '1', '2')));
  }
}

TEST_F(Catalogs, EachLanguagesKeysAndTrueFalseWords) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.name);
    ScreenTexts t = screen_texts(l.name, "");
    EXPECT_EQ(t.yes, l.yes);
    EXPECT_EQ(t.no, l.no);
    std::string true_word, false_word;
    true_false_in(l.name, &true_word, &false_word);
    EXPECT_EQ(true_word + "/" + false_word, std::string(l.true_word) + "/" + l.false_word);
  }
}

TEST_F(Catalogs, EachLanguagesPluralFormsByTheCount) {
  struct Case {
    const char* language;
    int n;
    const char* text;
  };
  const Case cases[] = {
      {"ru", 1, "Вы правильно ответили на 1 вопрос из 15."},
      {"ru", 3, "Вы правильно ответили на 3 вопроса из 15."},
      {"ru", 11, "Вы правильно ответили на 11 вопросов из 15."},
      {"ru", 0, "Вы правильно ответили на 0 вопросов из 15."},
      {"uk", 4, "Ви правильно відповіли на 4 питання з 15."},
      {"uk", 5, "Ви правильно відповіли на 5 питань з 15."},
      {"pl", 1, "Masz 1 poprawną odpowiedź na 15 pytań."},
      {"pl", 2, "Masz 2 poprawne odpowiedzi na 15 pytań."},
      {"pl", 12, "Masz 12 poprawnych odpowiedzi na 15 pytań."},
      {"es", 1, "Has respondido correctamente 1 pregunta de 15."},
      {"es", 0, "Has respondido correctamente 0 preguntas de 15."},
      {"fr", 0, "Vous avez répondu correctement à 0 question sur 15."},
      {"fr", 2, "Vous avez répondu correctement à 2 questions sur 15."},
      // The program's English keeps the one form it always had.
      {"", 1, "You have answered 1 questions out of 15 correctly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.n));
    EXPECT_EQ(screen_texts(c.language, "").answered[static_cast<size_t>(c.n)], c.text);
  }
}

// No language, one without a catalog, and names that are no catalog's (a path, a list) all
// give the English; the student's LANGUAGE and LC_ALL change nothing, and are as they were.
TEST_F(Catalogs, EnglishWhereNoCatalogAnswersAndTheEnvironmentChoosesNothing) {
  setenv("LANGUAGE", "de", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  std::string messages = setlocale(LC_MESSAGES, nullptr);
  ScreenTexts english = screen_texts("", "");
  EXPECT_EQ(english.enter_password, "Enter Password");
  EXPECT_EQ(english.review_prompt, "Do you want to review the test?(y/n)");
  EXPECT_EQ(english.yes + english.no, "yn");
  for (const char* name : {"xx", "es/../es", "../es", "es:ru", "C", "-es"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(all_texts(screen_texts(name, "")), all_texts(english));
  }
  EXPECT_EQ(screen_texts("es", "").enter_password, "Introduce la contraseña");
  EXPECT_STREQ(getenv("LANGUAGE"), "de");
  EXPECT_EQ(setlocale(LC_MESSAGES, nullptr), messages);
  unsetenv("LANGUAGE");
  EXPECT_EQ(screen_texts("ru", "").enter_password, "Введите пароль");
  EXPECT_EQ(getenv("LANGUAGE"), nullptr);
  unsetenv("LC_ALL");
}

// The texts come in the code page's bytes; what it lacks is '?', and keys it lacks are y and n.
TEST_F(Catalogs, InTheLabsCodePage) {
  CodePage cp866;
  ASSERT_TRUE(make_code_page("CP866", "UTF-8", &cp866, nullptr));
  ScreenTexts utf8 = screen_texts("ru", ""), dos = screen_texts("ru", "CP866");
  std::vector<std::string> texts = all_texts(utf8), bytes = all_texts(dos);
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(decode(bytes[k], cp866), texts[k]);
  EXPECT_EQ(dos.yes, "\xa4");  // д
  EXPECT_EQ(screen_texts("es", "CP866").review_prompt, "?Quieres revisar la prueba? (s/n)");
  EXPECT_EQ(screen_texts("es", "CP1252").enter_password,
            "Introduce la contrase\xf1"
            "a");
  ScreenTexts latin = screen_texts("ru", "CP1252");
  EXPECT_EQ(latin.enter_password, "??????? ??????");
  EXPECT_EQ(latin.review_prompt, "?????? ??????????? ????? (y/n)");
  EXPECT_EQ(screen_texts("ru", "no-such-code-page").enter_password, "Введите пароль");
}

TEST(Fill, PutsEachValueInItsTurn) {
  EXPECT_EQ(fill("Question #%d", {"7"}), "Question #7");
  EXPECT_EQ(fill("(%s/%s)", {"s", "n"}), "(s/n)");
  EXPECT_EQ(fill("100%% %c.", {"2"}), "100% 2.");
  EXPECT_EQ(fill("%d %d %x", {"1"}), "1 %d %x");
  EXPECT_EQ(fill("ends in %", {"1"}), "ends in %");
}

// As root: the setgid program in a lab whose settings say Russian, started by a student whose
// own locale says German, takes the test in Russian through every screen.
class SetgidLanguage : public harness::SetgidFixture {
 protected:
  SetgidLanguage() : SetgidFixture("qglang") {}
};

TEST_F(SetgidLanguage, TheLabsLanguageWhateverTheStudentsLocale) {
  std::string err, lab = tmp_.file("lab");
  ASSERT_TRUE(init_lab(lab, group_, &err)) << err;
  std::string bank, key;
  for (int q = 1; q <= 15; ++q) {
    bank += "\n\nВопрос номер " + std::to_string(q) + "?\n\n1. да\n2. нет\n3. не знаю\n" +
            static_cast<char>(kSeparator);
    key.push_back(static_cast<char>(kAnswerCodes[1]));
  }
  ASSERT_TRUE(write_lab_file(lab, kQuestionBankFile, bank, &err)) << err;
  ASSERT_TRUE(write_lab_file(lab, kAnswerKeyFile, key, &err)) << err;
  ASSERT_TRUE(write_lab_file(lab, kPasswordFile, password_file_bytes(password_from(kUser)), &err));
  ASSERT_TRUE(replace_file(
      LAB_SETTINGS_FILE,
      "instructor_password = " + hash_password(kInstructor, &err) + "\nlanguage = ru\n",
      FileAccess{0640, group_}, &err))
      << err;
  int status = -1;
  harness::run(
      "cp -r " + shell_quote(QUIZGATE_BUILD_LOCALE_DIR) + " " + shell_quote(LAB_LOCALE_DIR),
      &status);
  ASSERT_EQ(status, 0);
  Terminal t;
  t.start("export LANGUAGE=de LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LC_MESSAGES=de_DE.UTF-8; " +
              setgid_.as_nobody_in(lab),
          tmp_.path());
  ASSERT_TRUE(t.wait_text("Введите пароль")) << t.last_screen_text();
  t.type(kUser);
  for (int n = 1; n <= 15; ++n) {
    ASSERT_TRUE(t.wait_for([&](const harness::Screen& s) {
      return s.row(1) == " Вопрос " + std::to_string(n) &&
             s.contains("Выберите ответ:\nВаш ответ:");
    })) << t.last_screen_text();
    t.type(n <= 9 ? "2" : "3");
    t.key("Enter");
  }
  ASSERT_TRUE(t.wait_text("Хотите просмотреть тест? (д/н)")) << t.last_screen_text();
  EXPECT_EQ(t.screen().row(0), "Вы правильно ответили на 9 вопросов из 15.");
  EXPECT_EQ(t.screen().row(2), "Ваш результат удовлетворительный.");
  t.type("y");
  t.type("д");
  ASSERT_TRUE(t.wait_text("Нажмите <Enter>, чтобы продолжить.")) << t.last_screen_text();
  EXPECT_TRUE(t.screen().contains("Ваш ответ: 2.\nПравильный ответ: 2.")) << t.last_screen_text();
  t.signal(SIGTERM);
  EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace quizgate
