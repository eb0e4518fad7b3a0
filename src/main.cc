#include "main.h"

#include <string.h>

#include <clocale>

#include "answer_key.h"
#include "codepage.h"
#include "console.h"
#include "password_file.h"
#include "question_bank.h"
#include "selection.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {
namespace {

void database_error() {
  printf("Database error. You have to consult with the instructor.");
  getch();
}

std::string as_bytes(const Password& a) {
  std::string s;
  for (int b = 1; b <= kPasswordLength; ++b) s.push_back(static_cast<char>(a[b]));
  return s;
}

int gate(const Settings& settings) {
  clrscr();
  printf("\nEnter Password\n");
  Password a{}, pas{};
  {
    TextFile y;
    std::string err;
    y.open(kPasswordFile, &err);  // a missing file reads as end of file, matching no key
    for (int b = 1; b <= kPasswordLength; ++b) {
      a[b] = getch();
      pas[b] = y.read_at(password_position(b));
    }
  }
  std::string entry = as_bytes(a);
  bool instructor = is_instructor_password(settings, entry);
  explicit_bzero(entry.data(), entry.size());
  if (instructor) return change_password();
  if (a == pas) {
    test();
    return 0;
  }
  printf("\nInvalid Password\n");
  getch();
  return 0;
}

}  // namespace

int main(const std::string& settings_path) {
  Settings settings = load_settings(settings_path);
  CodePage code_page;
  bool translate = false;
  if (!settings.code_page.empty()) {
    // A code page iconv does not know is passed over: students are not affected.
    setlocale(LC_CTYPE, "");
    std::string err;
    translate = make_code_page(settings.code_page, terminal_codeset(), &code_page, &err);
  }
  Console console;
  set_code_page(translate ? &code_page : nullptr);
  try {
    return gate(settings);
  } catch (const EndOfInput&) {
    return 0;  // the Console restores the terminal on the way out
  }
}

int change_password() {
  Password pas{}, pas1{};
  for (;;) {
    clrscr();
    printf("\nType The New User Password\n");
    for (int b = 1; b <= kPasswordLength; ++b) pas[b] = getch();
    printf("\nVerify The Password\n");
    for (int b = 1; b <= kPasswordLength; ++b) pas1[b] = getch();
    // A password the file cannot hand back would lock every student out: ask again.
    if (pas == pas1 && storable(pas)) break;
  }
  std::string err;
  if (!write_password(kPasswordFile, pas, &err)) {
    printf("\nThe password was not changed: %s\nPress any key.", err.c_str());
    getch();
    return 1;
  }
  return 0;
}

void test() {
  TextFile f;
  std::string err;
  f.open(kAnswerKeyFile, &err);  // a missing key counts 1 entry: the database error
  clrscr();
  textcolor(15);
  textbackground(9);
  std::int64_t kolvo = count_entries(f);
  f.close();
  if (kolvo <= 14) {
    database_error();
    return;
  }

  randomize();
  Questions quest = draw_questions(kolvo);
  std::vector<std::int64_t> position;
  TextFile g;
  if (!g.open(kQuestionBankFile, &err) || !build_positions(g, kolvo, &position)) {
    database_error();
    return;
  }

  std::array<int, kTestLength + 1> ans{};
  for (int n = 1; n <= kTestLength; ++n) {
    do {
      clrscr();
      printf("\n Question #%d", n);
      show_question(g, position, quest[n]);
      printf("\nChoose the answer:\nYour choice is answer #");
      ans[n] = getchar();
      getchar();  // normally the Enter of the line
    } while (ans[n] < '1' || ans[n] > '4');
  }
  g.close();

  std::array<char, kTestLength + 1> anscor{};
  f.open(kAnswerKeyFile, &err);
  for (int n = 1; n <= kTestLength; ++n) anscor[n] = answer_for(f, quest[n]);
  f.close();
  int vopr = 0;
  for (int n = 1; n <= kTestLength; ++n)
    if (ans[n] == anscor[n]) ++vopr;

  int yn;
  do {
    clrscr();
    printf("You have answered %d questions out of 15 correctly.", vopr);
    if (vopr > 8)
      printf("\n\nYour results are satisfactory.");
    else
      printf("\n\nYour results are not satisfactory.");
    printf("\n\nDo you want to review the test?(y/n)");
    yn = getch();
  } while (yn != 'y' && yn != 'n');
  if (yn == 'n') return;

  g.open(kQuestionBankFile, &err);
  for (int n = 1; n <= kTestLength; ++n) {
    clrscr();
    printf(" Question #%d", n);
    show_question(g, position, quest[n]);
    printf("\nYour answer is #%c.\nThe correct answer is #%c.\n\nPress <Enter> to continue.",
           ans[n], anscor[n]);
    getchar();
  }
}

}  // namespace quizgate
