#include "main.h"

#include <string.h>

#include <clocale>
#include <cstdio>

#include "answer_key.h"
#include "codepage.h"
#include "console.h"
#include "lab.h"
#include "password_file.h"
#include "question_bank.h"
#include "selection.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {
namespace {

// The test's state from one phase to the next, indexed by sequence position 1..15.
struct TestRun {
  std::int64_t kolvo = 0;  // questions in the bank, as the key counts them
  Questions quest{};       // the question asked at each position
  std::vector<std::int64_t> position;
  std::array<int, kTestLength + 1> ans{};      // the student's answers, '1'..'4'
  std::array<char, kTestLength + 1> anscor{};  // the right answers, '1'..'4' or '?'
  int correct = 0;
};

void database_error() {
  cprintf("Database error. You have to consult with the instructor.");
  getch();
}

void show_question(TextFile& g, const TestRun& run, int n) {
  print(question_text(g, run.position[static_cast<size_t>(run.quest[n])]));
}

// The question screens, each repeated until its answer is a digit 1 to 4.
void ask(TextFile& g, TestRun& run) {
  for (int n = 1; n <= kTestLength; ++n) {
    do {
      clrscr();
      cprintf("\n Question #%d", n);
      show_question(g, run, n);
      cprintf("\nChoose the answer:\nYour choice is answer #");
      run.ans[n] = next_line_char();
      next_line_char();  // normally the Enter of the line
    } while (run.ans[n] < '1' || run.ans[n] > '4');
  }
}

void score(TextFile& f, TestRun& run) {
  for (int n = 1; n <= kTestLength; ++n) run.anscor[n] = answer_for(f, run.quest[n]);
  run.correct = 0;
  for (int n = 1; n <= kTestLength; ++n)
    if (run.ans[n] == run.anscor[n]) ++run.correct;
}

// The score and its verdict until the student answers y or n; true for y.
bool results(const TestRun& run) {
  int reply;
  do {
    clrscr();
    cprintf("You have answered %d questions out of 15 correctly.", run.correct);
    if (run.correct > 8)
      cprintf("\n\nYour results are satisfactory.");
    else
      cprintf("\n\nYour results are not satisfactory.");
    cprintf("\n\nDo you want to review the test?(y/n)");
    reply = getch();
  } while (reply != 'y' && reply != 'n');
  return reply == 'y';
}

void review(TextFile& g, const TestRun& run) {
  for (int n = 1; n <= kTestLength; ++n) {
    clrscr();
    cprintf(" Question #%d", n);
    show_question(g, run, n);
    cprintf("\nYour answer is #%c.\nThe correct answer is #%c.\n\nPress <Enter> to continue.",
            run.ans[n], run.anscor[n]);
    next_line_char();
  }
}

// The student's path: fifteen questions, the score with its verdict and the review. Each
// file is opened for the phase that reads it, as the old program did: the key for
// counting and again for scoring, the bank for asking and again for the review.
void test(const Lab& lab) {
  TestRun run;
  TextFile f;
  lab.open(&f, kAnswerKeyFile);  // a missing key counts 1 entry: the database error
  clrscr();
  textcolor(15);
  textbackground(9);
  run.kolvo = count_entries(f);
  f.close();
  if (run.kolvo < kTestLength) return database_error();

  Generator gen = randomize();
  run.quest = draw_questions(gen, run.kolvo);
  TextFile g;
  if (!lab.open(&g, kQuestionBankFile) || !build_positions(g, run.kolvo, &run.position))
    return database_error();
  ask(g, run);
  g.close();

  lab.open(&f, kAnswerKeyFile);
  score(f, run);
  f.close();
  if (!results(run)) return;

  lab.open(&g, kQuestionBankFile);
  review(g, run);
}

// The instructor's path: asks for a new user password and its verification until the two
// agree and the password file can hold them, then writes the file. Returns 0, or 1 when
// the file could not be written.
int change_password(const Lab& lab) {
  Password pas{}, verification{};
  for (;;) {
    clrscr();
    cprintf("\nType The New User Password\n");
    for (int b = 1; b <= kPasswordLength; ++b) pas[b] = getch();
    cprintf("\nVerify The Password\n");
    for (int b = 1; b <= kPasswordLength; ++b) verification[b] = getch();
    // A password the file cannot hand back would lock every student out: ask again.
    if (pas == verification && storable(pas)) break;
  }
  std::string err;
  if (!lab.write(kPasswordFile, password_file_bytes(pas), &err)) {
    cprintf("\nThe password was not changed: %s\nPress any key.", err.c_str());
    getch();
    return 1;
  }
  return 0;
}

int gate(const Settings& settings, const Lab& lab) {
  clrscr();
  cprintf("\nEnter Password\n");
  Password typed{}, stored{};
  {
    TextFile y;
    lab.open(&y, kPasswordFile);  // a missing file reads as end of file, matching no key
    for (int b = 1; b <= kPasswordLength; ++b) {
      typed[b] = getch();
      stored[b] = y.read_at(password_position(b));
    }
  }
  std::string entry = password_bytes(typed);
  bool instructor = is_instructor_password(settings, entry);
  explicit_bzero(entry.data(), entry.size());
  if (instructor) return change_password(lab);
  if (typed == stored) {
    test(lab);
    return 0;
  }
  cprintf("\nInvalid Password\n");
  getch();
  return 0;
}

}  // namespace

int student_main(const std::string& settings_path) {
  // First of all the program runs as the user; its group only opens the settings file and,
  // in a lab, the data files.
  Lab lab;
  Settings settings = lab.load_settings(settings_path);
  std::string err;
  if (!lab.settle(&err)) {
    std::fprintf(stderr, "quizgate: %s\n", err.c_str());
    return 1;
  }
  CodePage code_page;
  bool translate = false;
  if (!settings.code_page.empty()) {
    // A code page iconv does not know is passed over: students are not affected.
    setlocale(LC_CTYPE, "");
    translate = make_code_page(settings.code_page, terminal_codeset(), &code_page, nullptr);
  }
  Console console;
  set_code_page(translate ? &code_page : nullptr);
  try {
    return gate(settings, lab);
  } catch (const EndOfInput&) {
    return 0;  // the Console restores the terminal on the way out
  }
}

}  // namespace quizgate
