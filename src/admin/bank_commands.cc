// The commands that read a test: export, show and list.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "aiken_writer.h"
#include "answer_key.h"
#include "attempt_record.h"
#include "bank_layout.h"
#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "gift_writer.h"
#include "moodle_xml_writer.h"
#include "opened_bank.h"
#include "question_bank.h"
#include "question_kinds.h"
#include "report_output.h"
#include "screens.h"
#include "selection.h"
#include "source.h"
#include "source_lines.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {
namespace {

// Whether written, a question's Aiken or GIFT source, is one that build reads: escapes
// make a source longer than the text it carries, and build refuses a line (or, in GIFT, a
// question) longer than any screen shows.
bool within_source_bounds(std::string_view written, bool gift) {
  LineScan scan;
  if (gift) scan.max_run = kMaxGiftQuestion;
  return scan_lines(&scan, written);
}

// What an export keeps from one question to the next: each question is read and written
// in the same storage, so a bank's every question costs no allocation of its own.
struct Export {
  const Context& ctx;
  OpenedBank& b;
  bool aiken;
  int pass = 0;  // GIFT and Moodle XML look at every question first (0), then write (1)
  SourceQuestion sq{};
  BankTextScratch scratch{};
  std::string shown{}, written{};
};

// Escaped, a text takes at most six times its bytes in GIFT ("$$" as "\\(\\$\\$\\)"): a
// shorter one always fits a line, and the first pass need not write it to know.
constexpr size_t kLongText = kMaxSourceLine / 8;

// Looks at question q in the export's pass, and writes it in the writing pass; false where
// the format cannot carry it (the whole export then fails).
bool export_question(Export& e, std::int64_t q) {
  const std::string& format = e.ctx.format;
  bool first_look = e.pass == (e.aiken ? 1 : 0);  // the pass that reports
  e.b.shown_into(q, &e.shown);
  char digit = answer_for(e.b.key, q);
  auto where = [&] {
    return "question " + std::to_string(q) + " (offset " +
           std::to_string(e.b.position[static_cast<size_t>(q)]) + ")";
  };
  if (digit == '?' && first_look)
    error_at(kAnswerKeyFile, 0, "warning: " + where() + " has no valid answer code");
  bool parsed = parse_bank_text(e.shown, &e.sq, &e.scratch);
  if (parsed && format == "gift" &&
      (e.sq.text[0].starts_with(' ') || e.sq.text[0].starts_with('\t'))) {
    // Moodle trims a GIFT text, and GIFT has no way to write a blank that must stay.
    error_at(kQuestionBankFile, 0,
             where() +
                 " starts with a blank, which GIFT cannot carry; export it as Aiken or "
                 "Moodle XML");
    return false;
  }
  if (parsed && format == "xml" && !moodle_xml_carries(e.sq)) {
    // Moodle trims a text, and HTML's <pre>, which keeps the blanks, drops these.
    error_at(kQuestionBankFile, 0,
             where() +
                 " starts with a blank, which Moodle XML keeps only as HTML, and holds a "
                 "character HTML does not show as it is; export it as Aiken");
    return false;
  }
  if (parsed && (e.pass == 1 || (format == "gift" && e.shown.size() > kLongText))) {
    e.sq.answer = answer_index(digit);
    e.written.clear();
    if (e.aiken)
      e.written = aiken_text(e.sq);
    else if (format == "gift")
      append_gift_question(e.sq, &e.written);
    else
      append_moodle_xml_question(e.sq, static_cast<size_t>(q - 1), &e.written);
    if (format != "xml" && !within_source_bounds(e.written, !e.aiken)) {
      if (first_look)
        error_at(kQuestionBankFile, 0,
                 where() + " would take a line longer than " +
                     std::to_string(kMaxSourceLine >> 10) + " KiB in " +
                     (e.aiken ? "Aiken" : "GIFT") +
                     ", which build refuses; export it as Moodle XML");
      return false;
    }
    if (e.pass == 1) out(e.written);
    return true;
  }
  if (!parsed && !e.aiken) {
    error_at(kQuestionBankFile, 0,
             where() + " does not end in four numbered options, which " +
                 (format == "gift" ? "GIFT" : "Moodle XML") +
                 " needs; export it as Aiken and mend it there");
    return false;
  }
  if (!parsed) {
    error_at(kQuestionBankFile, 0,
             "warning: " + where() +
                 " does not end in four numbered options; written as it "
                 "stands");
    std::string& shown = e.shown;
    while (!shown.empty() && shown.front() == '\n') shown.erase(shown.begin());
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    out(shown + "\nANSWER: " + answer_letter(answer_index(digit)) + "\n");
  }
  return true;
}

int cmd_export(Context& ctx) {
  if (ctx.format != "aiken" && ctx.format != "gift" && ctx.format != "xml") {
    error("unknown format '" + ctx.format + "'; the formats are aiken, gift and xml");
    return 2;
  }
  OpenedBank b;
  if (!open_bank(ctx, &b)) return 1;
  // The export holds every right answer: it goes to no file a student may read.
  if (!private_standard_output(ctx)) return 1;
  static char buffer[1 << 16];  // the whole test goes to a file or a pipe: in few writes
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // GIFT and Moodle XML are written only when every question fits them: a first pass looks
  // at each, a second writes them; Aiken can carry a text of another layout as it stands,
  // so it goes out as read, in one pass.
  Export e{ctx, b, ctx.format == "aiken"};
  for (e.pass = e.aiken ? 1 : 0; e.pass < 2; ++e.pass) {
    if (e.pass == 1 && !e.aiken) out(ctx.format == "gift" ? gift_head() : moodle_xml_head());
    bool every_question_fits = true;
    for (std::int64_t q = 1; q <= b.question_count; ++q) {
      every_question_fits &= export_question(e, q);
      if (e.aiken && q < b.question_count) out("\n");
    }
    if (!every_question_fits) return 1;
  }
  if (ctx.format == "xml") out(moodle_xml_end());
  return 0;
}

// The number argument of show; 0 when it is not one.
std::int64_t question_number(const std::string& arg) {
  std::int64_t n = 0;
  for (char c : arg) {
    if (c < '0' || c > '9' || n > (std::int64_t{1} << 40)) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// UTF-8 text of a bank as quizgate's screen shows it: each control byte (an old lab's
// escape sequences among them) as the stand-in the student sees, never as a command to the
// instructor's terminal.
std::string on_screen(std::string_view text) {
  return visible_text(text, nullptr);
}

int cmd_show(Context& ctx) {
  std::int64_t n = question_number(ctx.args[0]);
  std::string shown, where;
  int answer = kNoAnswer;
  std::int64_t count = 0;
  if (ctx.args.size() > 1) {  // the question as build makes it from a source
    const std::string& source = ctx.args[1];
    std::string bytes, err;
    std::vector<SourceQuestion> questions;
    std::vector<Finding> errors;
    if (!read_file(source, &bytes, &err)) {
      error(err);
      return 1;
    }
    // The questions as build asks them: its true-false words and its cut to four options.
    AskChoices ask{ctx.cut_to_four, false};
    if (!ctx.true_false.empty() &&
        !true_false_words(ctx.true_false, &ask.true_word, &ask.false_word)) {
      error("true-false words \"" + ctx.true_false + "\": two words around a /, as True/False");
      return 1;
    }
    if (!ctx.source_encodings.empty()) {
      CodePage cp;
      Finding refusal{0, ""};
      std::string utf8;
      if (!make_code_page(ctx.source_encodings.back().value, "UTF-8", &cp, &err)) {
        error("--source-encoding: " + err);
        return 1;
      }
      if (!decode_source(bytes, cp, 0, &utf8, &refusal)) {
        error_at(source, refusal.line, refusal.message);
        return 1;
      }
      bytes.swap(utf8);
    }
    if (!read_source(bytes, source_format(source), nullptr, &questions, &errors, ask)) {
      for (const Finding& m : errors) error_at(source, m.line, m.message);
      return 1;
    }
    count = static_cast<std::int64_t>(questions.size());
    if (n < 1 || n > count) {
      error("question " + ctx.args[0] + ": " + source + " has questions 1 to " +
            std::to_string(count));
      return 1;
    }
    SourceQuestion& q = questions[static_cast<size_t>(n - 1)];
    if (!ctx.keep_order && (ctx.shuffle || q.shuffle)) shuffle_options(&q);
    shown = bank_text(q);
    answer = q.answer;
    where = ", " + source + ":" + std::to_string(q.line);
  } else {
    OpenedBank b;
    if (!open_bank(ctx, &b)) return 1;
    count = b.question_count;
    if (n < 1 || n > count) {
      error("question " + ctx.args[0] + ": the test has questions 1 to " + std::to_string(count));
      return 1;
    }
    shown = b.shown(n);
    answer = answer_index(answer_for(b.key, n));
  }
  char digit = answer_digit_of(answer);
  // In the lab's language, in UTF-8 as the bank's text is here.
  ScreenTexts texts = screen_texts(ctx.language, "");
  std::string screen = on_screen(ctx.review ? review_screen(texts, 1, shown, digit, digit)
                                            : question_screen(texts, 1, shown));
  for (const std::string& row : visible_rows(screen)) out(row + "\n");
  int rows = rows_on_screen(screen);
  out("--- question " + std::to_string(n) + " of " + std::to_string(count) + ": right answer " +
      digit + " (" + answer_letter(answer) + ")" + where + "\n");
  if (rows > kScreenRows)
    out("--- this screen takes " + std::to_string(rows) + " rows: the top " +
        std::to_string(rows - kScreenRows) + " scroll away on an 80x25 screen\n");
  return 0;
}

int cmd_list(Context& ctx) {
  OpenedBank b;
  if (!open_bank(ctx, &b)) return 1;
  size_t width = std::to_string(b.question_count).size();
  for (std::int64_t q = 1; q <= b.question_count; ++q) {
    std::string shown = b.shown(q), first;
    for (std::string_view line : split(shown, '\n')) {
      if (!trim(line).empty()) {
        first = on_screen(trim(line));
        break;
      }
    }
    std::string number = std::to_string(q);
    std::string row = std::string(width - number.size(), ' ') + number + "  " +
                      answer_letter(answer_index(answer_for(b.key, q))) + "  ";
    size_t room = kScreenColumns - 1 - row.size();
    if (columns(first) > room) {
      size_t cut = 0;
      for (size_t cols = 0; cut < first.size() && cols + 3 < room; ++cols)
        cut += std::max<size_t>(1, utf8_length(first, cut));
      first = first.substr(0, cut) + "...";
    }
    out(row + first + "\n");
  }
  // For a person, which build this is, as the attempt record names it; a pipe gets the list.
  if (isatty(STDOUT_FILENO)) out("--- build " + build_identity(b.key, b.bank) + "\n");
  return 0;
}

bool show_arguments_fit(const Context& ctx) {
  return question_number(ctx.args[0]) >= 1 && one_option_order(ctx);
}

constexpr Option kShowOptions[] = {
    {"review", nullptr, &Context::review},
    {"shuffle", nullptr, &Context::shuffle},
    {"keep-order", nullptr, &Context::keep_order},
    {"cut-to-four", nullptr, &Context::cut_to_four},
    {"true-false", &Context::true_false},
    {"source-encoding", nullptr, nullptr, &Context::source_encodings},
    kCodePageOption,
};
constexpr Option kExportOptions[] = {{"format", &Context::format}, kCodePageOption};

}  // namespace

const Command kExportCommand{
    .name = "export",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = kExportOptions,
    .usage = "[--format aiken|gift|xml] [--code-page NAME]",
    .summary = "write the bank and the key as a test (Aiken, GIFT, XML)",
    .help =
        "Writes the bank and the key back as a test on standard output, so that a lab's\n"
        "test can be edited, built again or taken into Moodle: build of an export\n"
        "writes the same files byte for byte. The options keep the bank's order (GIFT:\n"
        "a comment at the top that build honours; XML: <shuffleanswers>false). In\n"
        "Aiken, a text that is not in the layout build writes is written as it stands,\n"
        "with a warning; GIFT and XML refuse it, writing nothing.\n"
        "\n"
        "options:\n"
        "  --format NAME     aiken (the default), gift or xml (Moodle XML)\n"
        "  --code-page NAME  the code page the bank is in (default: the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 export --format xml > lab3.xml\n",
    .run = cmd_export};

const Command kShowCommand{
    .name = "show",
    .args = "N [SOURCE]",
    .min_args = 1,
    .max_args = 2,
    .options = kShowOptions,
    .usage = "[--review] [--code-page NAME]",
    .summary = "show question N as the student's screen shows it",
    .help =
        "Shows question N exactly as quizgate's question screen shows it on an 80x25\n"
        "screen (the same code draws both), then its right answer. With SOURCE, the\n"
        "question is the N-th of that test as build would make it, with its line in\n"
        "SOURCE; without, it is the N-th of the lab's bank.\n"
        "\n"
        "options:\n"
        "  --review          show the review screen instead\n"
        "  --shuffle, --keep-order, --cut-to-four, --true-false WORDS,\n"
        "  --source-encoding NAME\n"
        "                    with SOURCE: as for build\n"
        "  --code-page NAME  the code page the bank is in (default: the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin show 12 week3.txt\n",
    .run = cmd_show,
    .needs_dir = true,
    .arguments_fit = show_arguments_fit};

const Command kListCommand{
    .name = "list",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = kCodePageOptions,
    .usage = "[--code-page NAME]",
    .summary = "list the questions, one line each",
    .help =
        "Lists the bank's questions by number, each with the letter of its right answer\n"
        "and the first line of its text, cut to the width of the screen.\n"
        "\n"
        "options:\n"
        "  --code-page NAME  the code page the bank is in (default: the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin list | grep -i pointer\n",
    .run = cmd_list};

}  // namespace quizgate
