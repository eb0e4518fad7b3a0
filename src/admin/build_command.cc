#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "answer_key.h"
#include "bank_characters.h"
#include "categories.h"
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
#include "textfile.h"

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
  Finding m;  // its file set
};

// Which questions of a source build takes: with a category chosen, only those in it or in
// one of its subcategories. Parts come in the source's order; the category a part starts
// in is the one the part before it ended in.
struct CategoryChoice {
  bool on = false;
  std::vector<std::string> chosen;
  std::vector<std::string> current;  // where the source is, up to the part being taken

  // The categories of a part's lines: in_category_at(line) after start(r).
  struct InPart {
    const CategoryChoice* choice;
    const std::vector<CategoryMark>* marks;
    std::vector<std::vector<std::string>> names;  // of each mark
    // The names of the category that line of the source is in.
    const std::vector<std::string>& at(int line) const {
      auto after = std::upper_bound(marks->begin(), marks->end(), line,
                                    [](int l, const CategoryMark& m) { return l < m.line; });
      if (after == marks->begin()) return choice->current;
      return names[static_cast<size_t>(after - marks->begin() - 1)];
    }
    bool takes(int line) const { return !choice->on || in_category(at(line), choice->chosen); }
  };
  InPart start(const ReadPart& r) const {
    InPart in{this, &r.categories, {}};
    for (const CategoryMark& m : r.categories) in.names.push_back(category_names(m.path));
    return in;
  }
  void finish(InPart&& in) {
    if (!in.names.empty()) current = std::move(in.names.back());
  }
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

// The review's report of a question of source, as a warning in warnings.
TestInspection::Report warn_into(std::vector<Warning>* warnings, const std::string& source) {
  return [warnings, source](std::int64_t n, int line, const std::string& what) {
    warnings->push_back({n, {line, "warning: " + what, source}});
  };
}

// Takes a part's questions in turn: counted and reviewed, and while the sources have had no
// error, written to the new test. With a category chosen, what lies outside it (questions
// and their refusals alike) is passed over.
void take_part(const ReadPart& r, const std::string& source, Taken* taken, NewTest* test,
               CategoryChoice* category) {
  CategoryChoice::InPart in = category->start(r);
  for (const Finding& e : r.errors)
    if (e.line == 0 || in.takes(e.line)) taken->errors.push_back(e);
  taken->fit.add(r.fit);
  for (size_t i = 0; i < r.count; ++i) {
    if (!in.takes(r.questions[i].line)) continue;
    ++taken->count;
    if (!category->on && taken->count < kTestLength) taken->first.push_back(r.first[i]);
    if (!taken->errors.empty()) continue;  // nothing is written then: only the errors matter
    const ReadPart::Question& q = r.questions[i];
    size_t shown_from = i == 0 ? 0 : r.questions[i - 1].shown_end;
    size_t bank_from = i == 0 ? 0 : r.questions[i - 1].bank_end;
    test->review.add(taken->count, q.line,
                     std::string_view(r.shown).substr(shown_from, q.shown_end - shown_from),
                     q.answer, warn_into(&taken->warnings, source));
    test->out.add_bank(std::string_view(r.bank).substr(bank_from, q.bank_end - bank_from));
    test->out.add_key(std::string(1, static_cast<char>(answer_code(answer_digit_of(q.answer)))));
  }
  category->finish(std::move(in));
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
// in question order and the key's spread. Question number n is of sources[k] for the last
// k whose firsts[k] <= n.
void report_review(const std::vector<std::string>& sources, const std::vector<std::int64_t>& firsts,
                   const CodePage* page, NewTest* test, std::vector<Warning>* warnings) {
  if (test->writing)
    test->review.find_repeats(
        [&](const TestInspection::Visit& visit) { each_new_text(test->out, page, visit); },
        [&](std::int64_t offset) { return new_text_at(test->out, page, offset); },
        [&](std::int64_t n, int line, const std::string& what) {
          auto k = std::upper_bound(firsts.begin(), firsts.end(), n) - firsts.begin() - 1;
          warn_into(warnings, sources[static_cast<size_t>(std::max<std::ptrdiff_t>(k, 0))])(n, line,
                                                                                            what);
        });
  std::stable_sort(warnings->begin(), warnings->end(),
                   [](const Warning& a, const Warning& b) { return a.number < b.number; });
  for (const Warning& w : *warnings) error_at(w.m.file, w.m.line, w.m.message);
  // The spread is the test's, of every source: the one source's name, or none.
  const std::string whole = sources.size() == 1 ? sources[0] : std::string();
  test->review.spread([&](const std::string& what) {
    whole.empty() ? error("warning: " + what) : error_at(whole, 0, "warning: " + what);
  });
}

// At most this many sources in one build: a course's units, not a directory's every file.
constexpr int kMaxSources = 256;

// Lists the categories of each source, in the order they first appear, each with the
// questions read in it and the refusals there (not its subcategories').
int list_categories(const Context& ctx, const std::vector<std::unique_ptr<SourceParts>>& sources,
                    const CodePage* page) {
  for (size_t k = 0; k < sources.size(); ++k) {
    struct Count {
      std::string path;
      std::int64_t questions = 0, refused = 0;
    };
    std::vector<Count> counts{{"top"}};
    auto count_of = [&](const std::vector<std::string>& names) -> Count& {
      std::string path = category_path(names);
      for (Count& c : counts)
        if (c.path == path) return c;
      return counts.emplace_back(Count{path});
    };
    CategoryChoice where;
    read_parts(*sources[k], {source_format(ctx.args[k]), page, false, true},
               [&](const ReadPart& r) {
                 CategoryChoice::InPart in = where.start(r);
                 for (const std::vector<std::string>& names : in.names) count_of(names);
                 for (const ReadPart::Question& q : r.questions)
                   ++count_of(in.at(q.line)).questions;
                 for (const Finding& e : r.errors) ++count_of(in.at(e.line)).refused;
                 where.finish(std::move(in));
               });
    std::string out = ctx.args[k] + ":\n";
    for (const Count& c : counts) {
      if (c.path == "top" && c.questions == 0 && c.refused == 0) continue;
      char n[32];
      std::snprintf(n, sizeof n, "%8lld  ", static_cast<long long>(c.questions));
      out += n + c.path +
             (c.refused > 0 ? " (and " + std::to_string(c.refused) + " refused)" : "") + "\n";
    }
    std::fputs(out.c_str(), stdout);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The sources, each opened to be read in parts; false, with the error said, when one
// cannot be.
bool open_sources(const std::vector<std::string>& paths,
                  std::vector<std::unique_ptr<SourceParts>>* sources, std::int64_t* size) {
  for (const std::string& path : paths) {
    auto parts = std::make_unique<SourceParts>();
    std::string err;
    if (!parts->open(path, source_format(path), &err)) {
      error(err);
      return false;
    }
    *size += parts->size();
    sources->push_back(std::move(parts));
  }
  return true;
}

// Reads each source a part at a time, a few parts side by side, and writes each question's
// text to the new bank as soon as the sources have had no error up to it, so that memory
// does not grow with the test: only a hash of each text, its place in the new bank and
// its line are kept, for the review.
int cmd_build(Context& ctx) {
  std::string err;
  CodePage cp;
  bool have = false;
  std::vector<std::unique_ptr<SourceParts>> sources;
  std::int64_t size = 0;
  if (!bank_code_page(ctx.code_page, &cp, &have, &err)) {
    error(err);
    return 1;
  }
  if (!open_sources(ctx.args, &sources, &size)) return 1;
  const CodePage* page = have ? &cp : nullptr;
  if (ctx.list_categories) return list_categories(ctx, sources, page);
  gid_t group;
  if (program_group(&group)) {  // only an installed, setgid quizgate has labs
    if (auto f = build_refusal(ctx.dir, group)) {
      error(f->file + ": " + f->message);
      return 1;
    }
    if (auto f = not_a_lab(ctx.dir, group)) error(f->file + ": warning: " + f->message);
  }
  // A question takes some 100 bytes of a source or more.
  NewTest test(ctx.dir, std::max<std::int64_t>(size / 100, 1));
  Taken taken;
  std::vector<std::int64_t> firsts;  // the number of each source's first question
  for (size_t k = 0; k < sources.size(); ++k) {
    const std::string& source = ctx.args[k];
    SourceFormat format = source_format(source);
    CategoryChoice category{!ctx.category.empty(), category_names(ctx.category), {}};
    firsts.push_back(taken.count + 1);
    size_t from = taken.errors.size();
    read_parts(*sources[k], {format, page, ctx.shuffle, ctx.keep_order},
               [&](const ReadPart& r) { take_part(r, source, &taken, &test, &category); });
    if (sources[k]->refusal()) taken.errors.push_back(*sources[k]->refusal());
    std::vector<Finding> errors(taken.errors.begin() + static_cast<std::ptrdiff_t>(from),
                                taken.errors.end());
    whole_source_errors(source, format, &errors);
    if (needs_code_page_advice(errors)) {
      std::string bytes;  // read again only to advise on a refusal
      if (read_file(source, &bytes)) errors.push_back(code_page_advice(bytes));
    }
    for (Finding& e : errors) e.file = source;
    taken.errors.resize(from);
    taken.errors.insert(taken.errors.end(), errors.begin(), errors.end());
  }
  if (taken.errors.empty() && taken.count < kTestLength) {
    if (ctx.category.empty() && sources.size() == 1)
      validate_questions(taken.first, page, "option", std::max(sources[0]->lines(), 1),
                         &taken.errors);
    else
      taken.errors.push_back({0, std::to_string(taken.count) + " question" +
                                     (taken.count == 1 ? "" : "s") +
                                     (ctx.category.empty() ? "" : " in category " + ctx.category) +
                                     "; a test needs at least " + std::to_string(kTestLength)});
  }
  for (const Finding& m : taken.errors) {
    const std::string& file = m.file.empty() && sources.size() == 1 ? ctx.args[0] : m.file;
    file.empty() ? error(m.message) : error_at(file, m.line, m.message);
  }
  if (!taken.errors.empty()) return 1;
  report_review(ctx.args, firsts, page, &test, &taken.warnings);
  for (const std::string& w : bank_fit_warnings(taken.fit, page))
    sources.size() == 1 ? error_at(ctx.args[0], 0, "warning: " + w) : error("warning: " + w);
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
    {"category", &Context::category},
    {"categories", nullptr, &Context::list_categories},
    kCodePageOption,
};

}  // namespace

bool one_option_order(const Context& ctx) {
  return !(ctx.shuffle && ctx.keep_order);
}

const Command kBuildCommand{
    .name = "build",
    .args = "SOURCE...",
    .min_args = 1,
    .max_args = kMaxSources,
    .options = kBuildOptions,
    .usage = "[--shuffle|--keep-order] [--category C|--categories] [--code-page CP]",
    .summary = "make the bank and the key from a test (Aiken, GIFT, XML)",
    .help =
        "Reads a test from the SOURCE files, in turn, and writes the lab's bank\n"
        "(system.scr) and answer key (test.cfg) as one change. Every problem is reported\n"
        "with its file and line, and nothing is written then. The formats (Aiken; GIFT,\n"
        ".gift; Moodle XML, .xml), what they take and how their options are ordered:\n"
        "man 5 quizgate-sources.\n"
        "\n"
        "options:\n"
        "  --shuffle         shuffle the options of every question\n"
        "  --keep-order      keep every question's options in the source's order\n"
        "  --category C      take only the questions of this category and its\n"
        "                    subcategories (\"Week 1\", \"$course$/top/Week 1/Loops\")\n"
        "  --categories      list each source's categories with their questions; build\n"
        "                    nothing\n"
        "  --code-page CP    write the bank in this code page (default: the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 build --shuffle week3.txt\n"
        "  quizgate-admin build unit1.gift unit2.xml unit3.txt\n"
        "  quizgate-admin build --category 'Week 2' course-export.xml\n",
    .run = cmd_build,
    .arguments_fit = one_option_order};

}  // namespace quizgate
