#include "student.h"

#include <string.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <new>

#include "answer_key.h"
#include "catalog.h"
#include "codepage.h"
#include "console.h"
#include "lab.h"
#include "password_file.h"
#include "question_bank.h"
#include "screens.h"
#include "selection.h"
#include "settings.h"
#include "textfile.h"

namespace quizgate {
namespace {

// The test's state from one phase to the next, indexed by sequence position 1..15.
struct TestRun {
  std::int64_t question_count = 0;  // questions in the bank, as the key counts them
  Questions asked{};                // the question asked at each position
  std::array<std::int64_t, kTestLength + 1> position{};  // where each asked question starts
  std::array<int, kTestLength + 1> answers{};            // the student's answers, '1'..'4'
  std::array<char, kTestLength + 1> right_answers{};     // the right answers, '1'..'4' or '?'
  int correct = 0;
  std::int64_t started = 0;  // when the questions were drawn, seconds since 1970
  bool utf8_bank = false;    // whether the texts hold the escape of the byte 177
};

void database_error(const ScreenTexts& t) {
  print(t.database_error);
  getch();
}

// The text of the question asked at position n, as the bank shows it.
std::string asked_text(TextFile& bank, const TestRun& run, int n) {
  std::string text = question_text(bank, run.position[static_cast<size_t>(n)]);
  if (run.utf8_bank) unescape_utf8_bank(&text);
  return text;
}

// The next line of input, without its Enter. Only its first two characters are kept: they
// tell an empty line and a line of one key from any other.
std::string answer_line() {
  std::string line;
  for (int c; (c = next_line_char()) != '\n';)
    if (line.size() < 2) line.push_back(static_cast<char>(c));
  return line;
}

// The question screens, each shown again until its answer is the digit of one of the
// question's options; an empty line is passed over, so that a stray Enter takes nothing
// from the next answer. The start is recorded at the first answer: a run that ends before
// it adds nothing to the record, so that starts without answers, repeated at will, cost the
// record nothing.
void ask(const ScreenTexts& t, TextFile& bank, TestRun& run, AttemptRecord& record) {
  for (int n = 1; n <= kTestLength; ++n) {
    std::string text = asked_text(bank, run, n);
    int options = question_options(text);
    int answer = 0;
    while (answer <= 0) {
      if (answer == 0) {
        clrscr();
        print(question_screen(t, n, text));
      }
      answer = line_answer(answer_line(), options);
    }
    run.answers[n] = answer;
    if (n == 1) record.started(run.asked, run.started);
  }
}

void score(TextFile& key, TestRun& run) {
  for (int n = 1; n <= kTestLength; ++n) run.right_answers[n] = answer_for(key, run.asked[n]);
  run.correct = 0;
  for (int n = 1; n <= kTestLength; ++n)
    if (run.answers[n] == run.right_answers[n]) ++run.correct;
}

// The bytes of the UTF-8 character that starts with lead; 1 for a byte that starts none.
size_t utf8_lead_length(char lead) {
  auto b = static_cast<unsigned char>(lead);
  return b < 0xc0 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
}

// The character of the next key: one byte through a code page, else the bytes of its UTF-8
// character, which arrive together. A byte that cannot go on the character starts another.
std::string key_character(bool utf8) {
  std::string ch(1, static_cast<char>(getch()));
  size_t length = utf8 ? utf8_lead_length(ch[0]) : 1;
  while (ch.size() < length) {
    auto c = static_cast<char>(getch());
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ch.assign(1, c);
      length = utf8_lead_length(c);
    } else {
      ch.push_back(c);
    }
  }
  return ch;
}

// The score and its verdict until the student answers with the key for yes or for no; true
// for yes.
bool results(const ScreenTexts& t, const TestRun& run, bool utf8) {
  std::string reply;
  do {
    clrscr();
    print(t.answered[static_cast<size_t>(run.correct)]);
    print("\n\n" + (run.correct >= kSatisfactory ? t.satisfactory : t.not_satisfactory));
    print("\n\n" + t.review_prompt);
    reply = key_character(utf8);
  } while (reply != t.yes && reply != t.no);
  return reply == t.yes;
}

void review(const ScreenTexts& t, TextFile& bank, const TestRun& run) {
  for (int n = 1; n <= kTestLength; ++n) {
    clrscr();
    print(review_screen(t, n, asked_text(bank, run, n), static_cast<char>(run.answers[n]),
                        run.right_answers[n]));
    next_line_char();
  }
}

// The student's path: fifteen questions, the score with its verdict and the review. The
// key and the bank are opened once, as one pair, and held to the end, so that a build
// that replaces them meanwhile changes neither the questions asked nor their scoring.
void test(const Settings& settings, const ScreenTexts& t, bool utf8, bool utf8_bank, Lab& lab) {
  TestRun run;
  run.utf8_bank = utf8_bank;
  lab.open_pair();  // a missing key counts 1 entry: the database error
  TextFile &key = lab.key(), &bank = lab.bank();
  clrscr();
  textcolor(15);
  textbackground(9);
  run.question_count = count_entries(key);
  if (run.question_count < kTestLength) return database_error(t);

  // The clock's draw is of the second the record gives as the start.
  run.started = static_cast<std::int64_t>(std::time(nullptr));
  Generator generator;
  if (settings.draw != Draw::kKernel || !kernel_seeded(&generator))
    generator = randomize(run.started);
  run.asked = draw_questions(generator, run.question_count);
  if (!bank.is_open() || !build_positions(bank, run.question_count,
                                          std::span<const std::int64_t>(run.asked).subspan(1),
                                          std::span(run.position).subspan(1)))
    return database_error(t);
  ask(t, bank, run, lab.record());
  score(key, run);
  lab.record().finished(run.asked, run.answers, run.right_answers, run.correct);
  if (!results(t, run, utf8)) return;
  review(t, bank, run);
}

// The instructor's path: asks for a new user password and its verification until the two
// agree, the password file can hold them and they are not the instructor's own password,
// then writes the file. Returns 0, or 1 when the file could not be written.
int change_password(const Settings& settings, const ScreenTexts& t, Lab& lab) {
  Password new_password{}, verification{};
  for (;;) {
    clrscr();
    print("\n" + t.new_password + "\n");
    for (int b = 1; b <= kPasswordLength; ++b) new_password[b] = getch();
    print("\n" + t.verify_password + "\n");
    for (int b = 1; b <= kPasswordLength; ++b) verification[b] = getch();
    // A password the file cannot hand back would lock every student out, and the
    // instructor's would give every student this screen: ask again.
    if (new_password == verification && storable(new_password) &&
        !is_instructor_password(settings, password_bytes(new_password)))
      break;
  }
  std::string err;
  if (!lab.write_password_file(password_file_bytes(new_password), &err)) {
    print("\n" + fill(t.not_changed, {err}) + "\n" + t.press_any_key);
    getch();
    return 1;
  }
  return 0;
}

int gate(const Settings& settings, const ScreenTexts& t, bool utf8, bool utf8_bank, Lab& lab) {
  clrscr();
  print("\n" + t.enter_password + "\n");
  Password typed{}, stored{};
  {
    // Opened at the first key, not when the screen is shown: a student may wait there while
    // the instructor sets a new password, which is then the one checked. A missing file reads
    // as end of file, matching no key.
    TextFile* password_file = nullptr;
    for (int b = 1; b <= kPasswordLength; ++b) {
      typed[b] = getch();
      if (password_file == nullptr) password_file = &lab.password_file();
      stored[b] = password_file->read_at(password_position(b));
    }
  }
  std::string entry = password_bytes(typed);
  // Where the lab turned the instructor's path off, the entry is only a user password.
  bool instructor = settings.instructor_at_screen && is_instructor_password(settings, entry);
  explicit_bzero(entry.data(), entry.size());
  if (instructor) return change_password(settings, t, lab);
  if (typed == stored) {
    test(settings, t, utf8, utf8_bank, lab);
    return 0;
  }
  print("\n" + t.invalid_password + "\n");
  getch();
  return 0;
}

// student_main, which may throw std::bad_alloc before the console is set up.
int run(const std::string& settings_path) {
  // First of all the program runs as the user; its group only opens the settings file and,
  // in a lab, the data files, and is given up for good before the terminal, the locale or
  // iconv see anything the user chose.
  Lab lab;
  Settings settings = lab.load_settings(settings_path);
  std::string err;
  if (!lab.settle(&settings, &err)) {
    std::fprintf(stderr, "quizgate: %s\n", err.c_str());
    return 1;
  }
  lab.record().limit_to(settings.record_limit);
  CodePage code_page;
  bool translate = false;
  // A UTF-8 bank needs no code page: its bytes pass as they are, and only its texts'
  // escape of the byte 177 is undone.
  bool utf8_bank = is_utf8_name(settings.code_page);
  if (!settings.code_page.empty() && !utf8_bank) {
    // A code page iconv does not know is passed over: students are not affected.
    setlocale(LC_CTYPE, "");
    translate = make_code_page(settings.code_page, terminal_codeset(), &code_page, nullptr);
  }
  // The screens' texts in the lab's language, from catalogs read with the user's rights
  // alone, in the bytes of the lab's code page, which the console shows as it shows the
  // bank.
  ScreenTexts texts = screen_texts(settings.language, translate ? settings.code_page : "");
  Console console;
  set_code_page(translate ? &code_page : nullptr);
  try {
    return gate(settings, texts, !translate, utf8_bank, lab);
  } catch (const EndOfInput&) {
    return 0;  // the Console restores the terminal on the way out
  } catch (const std::bad_alloc&) {
    // Memory ran out (a tight ulimit -v): the student is told to consult the instructor, as
    // for a test that cannot be read. Should even that fail, student_main says why.
    try {
      database_error(texts);
    } catch (const EndOfInput&) {
    }
    return 1;
  }
}

}  // namespace

int student_main(const std::string& settings_path) {
  try {
    return run(settings_path);
  } catch (const std::bad_alloc&) {
    // The console, if there was one, has restored the terminal on the way out.
    std::fputs("quizgate: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace quizgate
