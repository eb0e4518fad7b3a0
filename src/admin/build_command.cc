#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "answer_key.h"
#include "bank_characters.h"
#include "codepage.h"
#include "commands.h"
#include "inspection.h"
#include "key_and_bank_writer.h"
#include "lab_audit.h"
#include "lab_setup.h"
#include "opened_bank.h"
#include "question_bank.h"
#include "selection.h"
#include "source.h"
#include "source_parts.h"

namespace quizgate {
namespace {

// A text of the bank being written as the screen shows it: in UTF-8, from code page cp
// when there is one.
std::string shown_new_text(std::string_view bytes, const CodePage* cp) {
  return cp != nullptr ? decode(bytes, *cp) : std::string(bytes);
}

// Visits each text of the bank that out is writing with its number and offset. build
// writes texts without a 13 or a 26, so each ends at its separator.
void each_new_text(KeyAndBankWriter& out, const CodePage* cp, const TestInspection::Visit& visit) {
  std::string block, split_text;  // split_text: the start of a text that crosses blocks
  std::int64_t n = 1;
  long long start = 0, size = out.bank_size();
  for (long long at = 0; at < size;) {
    auto len = static_cast<size_t>(std::min<long long>(size - at, 1 << 20));
    if (!out.bank_bytes(at, len, &block)) return;
    for (std::string_view rest = block; !rest.empty();) {
      size_t sep = rest.find(static_cast<char>(kSeparator));
      if (sep == std::string_view::npos) {
        split_text.append(rest);
        break;
      }
      if (split_text.empty() && cp == nullptr) {
        visit(n++, start, rest.substr(0, sep));  // most texts lie inside a block
      } else {
        split_text.append(rest.substr(0, sep));
        visit(n++, start, shown_new_text(split_text, cp));
        split_text.clear();
      }
      start = at + static_cast<long long>(block.size() - rest.size() + sep + 1);
      rest.remove_prefix(sep + 1);
    }
    at += static_cast<long long>(len);
  }
}

// The text that starts at offset in the bank that out is writing, as each_new_text gives it.
std::string new_text_at(KeyAndBankWriter& out, const CodePage* cp, std::int64_t offset) {
  std::string text, block;
  for (long long at = offset; at < out.bank_size(); at += 4096) {
    auto len = static_cast<size_t>(std::min<long long>(out.bank_size() - at, 4096));
    if (!out.bank_bytes(at, len, &block)) break;
    size_t sep = block.find(static_cast<char>(kSeparator));
    text.append(block, 0, sep);
    if (sep != std::string::npos) break;
  }
  return shown_new_text(text, cp);
}

struct Warning {
  std::int64_t number;
  Finding m;
};

// What the parts of a source give, taken in their order: its refusals, the review's
// warnings, its first questions (while there are fewer than a test needs) and how many
// questions it holds.
struct Taken {
  std::vector<Finding> errors;
  std::vector<Warning> warnings;
  std::vector<SourceQuestion> first;
  std::int64_t count = 0;
  BankFit fit;
};

// The test being written: the new pair, whether it could be started (and why not), and the
// review of its questions.
struct NewTest {
  KeyAndBankWriter out;
  std::string write_err;
  bool writing;
  TestInspection review;
  // For about `questions` questions, into the lab dir.
  NewTest(const std::string& dir, std::int64_t questions)
      : writing(out.start(dir, lab_access(dir, kQuestionBankFile), &write_err)),
        review(questions) {}
};

// The review's report of a question, as a warning in warnings.
TestInspection::Report warn_into(std::vector<Warning>* warnings) {
  return [warnings](std::int64_t n, int line, const std::string& what) {
    warnings->push_back({n, {line, "warning: " + what}});
  };
}

// Takes a part's questions in turn: counted and reviewed, and while the source has had no
// error, written to the new test.
void take_part(const ReadPart& r, Taken* taken, NewTest* test) {
  taken->errors.insert(taken->errors.end(), r.errors.begin(), r.errors.end());
  taken->fit.add(r.fit);
  for (size_t i = 0; i < r.count; ++i) {
    ++taken->count;
    if (taken->count < kTestLength) taken->first.push_back(r.first[i]);
    if (!taken->errors.empty()) continue;  // nothing is written then: only the errors matter
    const ReadPart::Question& q = r.questions[i];
    size_t shown_from = i == 0 ? 0 : r.questions[i - 1].shown_end;
    size_t bank_from = i == 0 ? 0 : r.questions[i - 1].bank_end;
    test->review.add(taken->count, q.line,
                     std::string_view(r.shown).substr(shown_from, q.shown_end - shown_from),
                     q.answer, warn_into(&taken->warnings));
    test->out.add_bank(std::string_view(r.bank).substr(bank_from, q.bank_end - bank_from));
    test->out.add_key(std::string(1, static_cast<char>(answer_code(answer_digit_of(q.answer)))));
  }
}

// How each part of the source is read.
struct PartReading {
  SourceFormat format;
  const CodePage* page;
  bool shuffle, keep_order;
};

// Reads the parts of the source on threads of their own, a few ahead, and gives each to
// take in their order. A part is taken on a thread of its own too, one part at a time, so
// that cutting the next parts from the source goes on meanwhile: on many cores these two
// are what the whole build waits for.
void read_parts(SourceParts& parts, const PartReading& how,
                const std::function<void(const ReadPart&)>& take) {
  const size_t ahead = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::deque<std::future<ReadPart>> reading;
  std::future<void> taking;  // the part being taken, if any
  auto take_first = [&] {
    ReadPart r = reading.front().get();
    reading.pop_front();
    if (taking.valid()) taking.get();  // the part before it is taken first
    taking = std::async(std::launch::async, [&take, r = std::move(r)] { take(r); });
  };
  std::string part;
  int before = 0;
  while (parts.next(&part, &before)) {
    reading.push_back(std::async(std::launch::async, read_part, std::move(part), before, how.format,
                                 how.page, how.shuffle, how.keep_order));
    part.clear();
    if (reading.size() < ahead) continue;
    take_first();
  }
  while (!reading.empty()) take_first();
  if (taking.valid()) taking.get();
}

// The review's second look at the texts, which reads the new bank back, then every warning
// in question order and the key's spread, each with the source's name.
void report_review(const std::string& source, const CodePage* page, NewTest* test,
                   std::vector<Warning>* warnings) {
  if (test->writing)
    test->review.find_repeats(
        [&](const TestInspection::Visit& visit) { each_new_text(test->out, page, visit); },
        [&](std::int64_t offset) { return new_text_at(test->out, page, offset); },
        warn_into(warnings));
  std::stable_sort(warnings->begin(), warnings->end(),
                   [](const Warning& a, const Warning& b) { return a.number < b.number; });
  for (const Warning& w : *warnings) error_at(source, w.m.line, w.m.message);
  test->review.spread([&](const std::string& what) { error_at(source, 0, "warning: " + what); });
}

// Reads the source a part at a time, a few parts side by side, and writes each question's
// text to the new bank as soon as the source has had no error up to it, so that memory
// does not grow with the test: only a hash of each text, its place in the new bank and
// its line are kept, for the review.
int cmd_build(Context& ctx) {
  const std::string& source = ctx.args[0];
  SourceFormat format = source_format(source);
  std::string err;
  SourceParts parts;
  CodePage cp;
  bool have = false;
  if (!parts.open(source, format, &err) || !bank_code_page(ctx.code_page, &cp, &have, &err)) {
    error(err);
    return 1;
  }
  const CodePage* page = have ? &cp : nullptr;
  gid_t group;
  if (program_group(&group))  // only an installed, setgid quizgate has labs
    if (auto f = not_a_lab(ctx.dir, group)) error(f->file + ": warning: " + f->message);
  // A question takes some 100 bytes of a source or more.
  NewTest test(ctx.dir, std::max<std::int64_t>(parts.size() / 100, 1));
  Taken taken;
  read_parts(parts, {format, page, ctx.shuffle, ctx.keep_order},
             [&](const ReadPart& r) { take_part(r, &taken, &test); });
  whole_source_errors(source, format, &taken.errors);
  if (taken.errors.empty() && taken.count < kTestLength)
    validate_questions(taken.first, page, "option", std::max(parts.lines(), 1), &taken.errors);
  if (needs_code_page_advice(taken.errors)) {
    std::string bytes;  // read again only to advise on a refusal
    if (read_file(source, &bytes)) taken.errors.push_back(code_page_advice(bytes));
  }
  for (const Finding& m : taken.errors) error_at(source, m.line, m.message);
  if (!taken.errors.empty()) return 1;
  report_review(source, page, &test, &taken.warnings);
  for (const std::string& w : bank_fit_warnings(taken.fit, page))
    error_at(source, 0, "warning: " + w);
  if (!test.writing || !test.out.commit(&test.write_err)) {
    error(test.write_err);
    return 1;
  }
  confirm(ctx, std::to_string(taken.count) + " questions written to " +
                   ctx.data_path(kQuestionBankFile) + " and " + ctx.data_path(kAnswerKeyFile));
  return 0;
}

constexpr Option kBuildOptions[] = {
    {"shuffle", nullptr, &Context::shuffle},
    {"keep-order", nullptr, &Context::keep_order},
    kCodePageOption,
};

}  // namespace

bool one_option_order(const Context& ctx) {
  return !(ctx.shuffle && ctx.keep_order);
}

const Command kBuildCommand{
    .name = "build",
    .args = "SOURCE",
    .min_args = 1,
    .max_args = 1,
    .options = kBuildOptions,
    .usage = "[--shuffle | --keep-order] [--code-page NAME]",
    .summary = "make the bank and the key from a test (Aiken, GIFT, XML)",
    .help =
        "Reads a test from SOURCE and writes the lab's bank (system.scr) and answer key\n"
        "(test.cfg) as one change. Every problem is reported with its line, and nothing\n"
        "is written then. The formats (Aiken; GIFT, .gift; Moodle XML, .xml), what they\n"
        "take and how their options are ordered: man 5 quizgate-sources.\n"
        "\n"
        "options:\n"
        "  --shuffle         shuffle the options of every question\n"
        "  --keep-order      keep every question's options in the source's order\n"
        "  --code-page NAME  write the bank in this code page (default: the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 build --shuffle week3.txt\n",
    .run = cmd_build,
    .arguments_fit = one_option_order};

}  // namespace quizgate
