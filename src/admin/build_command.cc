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
#include "lab_settings.h"
#include "lab_setup.h"
#include "opened_bank.h"
#include "question_bank.h"
#include "question_kinds.h"
#include "selection.h"
#include "source.h"
#include "source_parts.h"
#include "text.h"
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
// warnings, how many questions it asks, how many of each kind it passes over (each named
// as it comes, on standard error, for the list), how many it cut to four options, and the
// right answers dealt so far.
struct Taken {
  std::vector<Finding> errors;
  std::vector<Warning> warnings;
  std::int64_t count = 0;
  bool list = false;  // whether each question passed over is named as it comes
  PassedOverCounts passed;
  std::int64_t cut = 0;
  AnswerSpread dealt;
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
// error, written to the new test. With a category chosen, what lies outside it (questions,
// their refusals and those passed over alike) is left out.
void take_part(ReadPart& r, const std::string& source, const CodePage* page, Taken* taken,
               NewTest* test, CategoryChoice* category) {
  CategoryChoice::InPart in = category->start(r);
  for (const Finding& e : r.errors)
    if (e.line == 0 || in.takes(e.line)) taken->errors.push_back(e);
  if (category->on) std::erase_if(r.passed, [&](const PassedOver& p) { return !in.takes(p.line); });
  count_passed_over(r.passed, &taken->passed);
  if (taken->list)
    for (const PassedOver& p : r.passed)
      error_at(source, p.line, (p.name.empty() ? "" : p.name + ": ") + "passed over: " + p.why);
  taken->cut += r.cut;
  if (category->on)
    std::erase_if(r.held, [&](const SourceQuestion& q) { return !in.takes(q.line); });
  if (taken->errors.empty()) lay_out_spread(&r, page, &taken->dealt);
  taken->fit.add(r.fit);
  // Every question is laid out but where a spread waits for a part without refusals.
  for (size_t i = 0; i < r.questions.size(); ++i) {
    const ReadPart::Question& q = r.questions[i];
    if (!in.takes(q.line)) continue;
    ++taken->count;
    if (!taken->errors.empty()) continue;  // nothing is written then: only the errors matter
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

// Reads the parts of the source on threads of their own, a few ahead, and gives each to
// take in their order. A part is taken on a thread of its own too, one part at a time, so
// that cutting the next parts from the source goes on meanwhile: on many cores these two
// are what the whole build waits for.
void read_parts(SourceParts& parts, SourceFormat format, const PartOptions& how,
                const std::function<void(ReadPart&)>& take) {
  const size_t ahead = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::deque<std::future<ReadPart>> reading;
  std::future<void> taking;  // the part being taken, if any
  auto take_first = [&] {
    ReadPart r = reading.front().get();
    reading.pop_front();
    if (taking.valid()) taking.get();  // the part before it is taken first
    taking = std::async(std::launch::async, [&take, r = std::move(r)]() mutable { take(r); });
  };
  std::string part;
  int before = 0;
  while (parts.next(&part, &before)) {
    reading.push_back(std::async(std::launch::async, [&how, format, before, p = std::move(part)] {
      return read_part(p, before, format, how);
    }));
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
// questions it asks there and those it refuses (not its subcategories').
int list_categories(const Context& ctx, const std::vector<std::unique_ptr<SourceParts>>& sources,
                    const PartOptions& how) {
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
    PartOptions plain = how;
    plain.spread = false;  // a spread lays nothing out while a part has a refusal
    read_parts(*sources[k], source_format(ctx.args[k]), plain, [&](ReadPart& r) {
      CategoryChoice::InPart in = where.start(r);
      for (const std::vector<std::string>& names : in.names) count_of(names);
      for (const ReadPart::Question& q : r.questions) ++count_of(in.at(q.line)).questions;
      for (const Finding& e : r.errors) ++count_of(in.at(e.line)).refused;
      where.finish(std::move(in));
    });
    std::string out = shown(ctx.args[k]) + ":\n";
    for (const Count& c : counts) {
      if (c.path == "top" && c.questions == 0 && c.refused == 0) continue;
      char n[32];
      std::snprintf(n, sizeof n, "%8lld  ", static_cast<long long>(c.questions));
      out += n + shown(c.path) +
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

// How many questions were passed over and cut to four options, in a few lines at the end,
// under the one source's name, or none.
void report_asked(const Context& ctx, const Taken& taken) {
  auto say = [&](const std::string& what) {
    ctx.args.size() == 1 ? error_at(ctx.args[0], 0, what) : error(what);
  };
  if (!taken.passed.empty())
    say(passed_over_summary(taken.passed) +
        (ctx.list_passed_over ? "" : "; --list-passed-over names each"));
  if (taken.cut > 0)
    say(std::to_string(taken.cut) + (taken.cut == 1 ? " question" : " questions") +
        " of five or more options asked with four: the right one and three others that the "
        "question's text chooses");
}

// The source's refusals, and those of a reading of it whole, each with the file named.
void collect_refusals(const std::string& source, SourceFormat format, SourceParts& parts,
                      size_t from, std::vector<Finding>* all) {
  if (parts.refusal()) all->push_back(*parts.refusal());
  std::vector<Finding> errors(all->begin() + static_cast<std::ptrdiff_t>(from), all->end());
  whole_source_errors(source, format, &errors);
  if (needs_code_page_advice(errors)) {
    std::string bytes;  // read again only to advise on a refusal
    if (read_file(source, &bytes)) errors.push_back(code_page_advice(bytes));
  }
  for (Finding& e : errors) e.file = source;
  all->resize(from);
  all->insert(all->end(), errors.begin(), errors.end());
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
  PartOptions how{page, ctx.shuffle, ctx.keep_order, ctx.spread, {ctx.cut_to_four, ctx.strict}};
  if (!ctx.true_false.empty() &&
      !true_false_words(ctx.true_false, &how.ask.true_word, &how.ask.false_word)) {
    error("true-false words \"" + ctx.true_false + "\": two words around a /, as True/False");
    return 1;
  }
  if (ctx.list_categories) return list_categories(ctx, sources, how);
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
  taken.list = ctx.list_passed_over;
  std::vector<std::int64_t> firsts;  // the number of each source's first question
  for (size_t k = 0; k < sources.size(); ++k) {
    const std::string& source = ctx.args[k];
    SourceFormat format = source_format(source);
    CategoryChoice category{!ctx.category.empty(), category_names(ctx.category), {}};
    firsts.push_back(taken.count + 1);
    size_t from = taken.errors.size();
    read_parts(*sources[k], format, how,
               [&](ReadPart& r) { take_part(r, source, page, &taken, &test, &category); });
    collect_refusals(source, format, *sources[k], from, &taken.errors);
  }
  if (taken.errors.empty() && taken.count < kTestLength) {
    bool one = ctx.category.empty() && sources.size() == 1;
    Finding few =
        too_few_questions(taken.count, taken.passed, one ? std::max(sources[0]->lines(), 1) : 0);
    if (!ctx.category.empty())
      few.message.insert(few.message.find(';'), " in category " + ctx.category);
    if (sources.size() == 1) few.file = ctx.args[0];
    taken.errors.push_back(std::move(few));
  }
  for (const Finding& m : taken.errors)
    m.file.empty() ? error(m.message) : error_at(m.file, m.line, m.message);
  if (!taken.errors.empty()) return 1;
  report_review(ctx.args, firsts, page, &test, &taken.warnings);
  for (const std::string& w : bank_fit_warnings(taken.fit, page))
    sources.size() == 1 ? error_at(ctx.args[0], 0, "warning: " + w) : error("warning: " + w);
  // The lab is to show the bank in the code page it is written in, whatever the settings
  // file says later. Recorded first, and put back should the commit fail, so that the old
  // bank keeps its code page.
  std::optional<std::string> lab_file;
  if (test.writing && !record_code_page(ctx.dir, ctx.code_page, &lab_file, &test.write_err)) {
    error(test.write_err);
    return 1;
  }
  if (!test.writing || !test.out.commit(&test.write_err)) {
    std::string err;
    if (lab_file && !write_lab_file(ctx.dir, kLabSettingsFile, *lab_file, &err)) error(err);
    error(test.write_err);
    return 1;
  }
  report_asked(ctx, taken);
  confirm(ctx, std::to_string(taken.count) + " questions written to " +
                   ctx.data_path(kQuestionBankFile) + " and " + ctx.data_path(kAnswerKeyFile));
  return 0;
}

constexpr Option kBuildOptions[] = {
    {"shuffle", nullptr, &Context::shuffle},
    {"keep-order", nullptr, &Context::keep_order},
    {"spread", nullptr, &Context::spread},
    {"cut-to-four", nullptr, &Context::cut_to_four},
    {"strict", nullptr, &Context::strict},
    {"list-passed-over", nullptr, &Context::list_passed_over},
    {"true-false", &Context::true_false},
    {"category", &Context::category},
    {"categories", nullptr, &Context::list_categories},
    kCodePageOption,
};

}  // namespace

bool one_option_order(const Context& ctx) {
  return !(ctx.shuffle && ctx.keep_order);
}

namespace {

// Spreading moves a right answer, which keeping every order forbids.
bool build_orders_fit(const Context& ctx) {
  return one_option_order(ctx) && !(ctx.spread && ctx.keep_order);
}

}  // namespace

const Command kBuildCommand{
    .name = "build",
    .args = "SOURCE...",
    .min_args = 1,
    .max_args = kMaxSources,
    .options = kBuildOptions,
    .usage = "[--shuffle | --keep-order] [--spread] [--category C] [--strict] ...",
    .summary = "make the bank and the key from a test (Aiken, GIFT, XML)",
    .help =
        "Reads a test from the SOURCE files, in turn, and writes the lab's bank\n"
        "(system.scr) and answer key (test.cfg) as one change. It asks every question\n"
        "one answer digit answers and passes over the rest (other kinds, a text a\n"
        "screen cannot show), counting them at the end; fewer than 15 to ask is\n"
        "refused. A fault of a file is reported with its file and line, and nothing is\n"
        "written then. The formats (Aiken; GIFT, .gift; Moodle XML, .xml), what they\n"
        "take, how their options are ordered, several files and categories: man 5\n"
        "quizgate-sources.\n"
        "\n"
        "options:\n"
        "  --shuffle         shuffle the options of every question\n"
        "  --keep-order      keep every question's options in the source's order\n"
        "  --spread          deal the right answers evenly over the letters\n"
        "  --cut-to-four     ask a question of five or more options with four: the\n"
        "                    right one and three others that its text chooses\n"
        "  --strict          refuse the source for any question it would pass over\n"
        "  --list-passed-over  name each question passed over, with its line and why\n"
        "  --true-false WORDS  a true-false question's options (default: the\n"
        "                    settings' true_false, else True/False)\n"
        "  --category C      take only the questions of this category and its\n"
        "                    subcategories (\"Week 1\", \"$course$/top/Week 1/Loops\")\n"
        "  --categories      list each source's categories with their questions; build\n"
        "                    nothing\n"
        "  --code-page NAME  write the bank in this code page, and record it in the\n"
        "                    lab's lab.cfg (default: the lab's, else the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 build --shuffle week3.txt\n"
        "  quizgate-admin build unit1.gift unit2.xml unit3.txt\n"
        "  quizgate-admin build --category 'Week 2' course-export.xml\n",
    .run = cmd_build,
    .arguments_fit = build_orders_fit};

}  // namespace quizgate
