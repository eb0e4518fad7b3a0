#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "answer_key.h"
#include "bank_characters.h"
#include "catalog.h"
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
// when there is one, else with the escape of the byte 177 undone.
std::string shown_new_text(std::string_view bytes, const CodePage* cp) {
  if (cp != nullptr) return decode(bytes, *cp);
  std::string text(bytes);
  unescape_utf8_bank(&text);
  return text;
}

// Visits each text of the bank that out is writing with its number and offset, as the
// screen shows it: the review's first look hashed the texts so. build writes texts without
// a 13 or a 26, so each ends at its separator.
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
      if (split_text.empty() && cp == nullptr &&
          rest.substr(0, sep).find(kSeparatorEscape[0]) == std::string_view::npos) {
        visit(n++, start, rest.substr(0, sep));  // most texts lie inside a block as shown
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

// Which questions of a source build takes: with categories chosen, only those in one of them
// or in one of its subcategories. Parts come in the source's order; the category a part starts
// in is the one the part before it ended in.
struct CategoryChoice {
  std::vector<ChosenCategory> chosen;  // none: every question
  // For each chosen, the paths of the categories it names, of those the source declares and
  // those above them: exactly one, once the source is read, or it is refused.
  std::vector<std::set<std::string>> named;
  std::vector<std::string> current;  // where the source is, up to the part being taken

  explicit CategoryChoice(std::vector<ChosenCategory> c = {})
      : chosen(std::move(c)), named(chosen.size()) {
    note(current);
  }
  void note(const std::vector<std::string>& names) {
    for (size_t k = 0; k < chosen.size(); ++k)
      for (size_t n : chosen_in(names, chosen[k]))
        named[k].insert(category_path({names.begin(), names.begin() + static_cast<long>(n)}));
  }
  bool takes(const std::vector<std::string>& names) const {
    return chosen.empty() || std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) {
             return !chosen_in(names, c).empty();
           });
  }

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
    bool takes(int line) const { return choice->takes(at(line)); }
  };
  InPart start(const ReadPart& r) {
    InPart in{this, &r.categories, {}};
    for (const CategoryMark& m : r.categories) {
      in.names.push_back(category_names(m.path));
      note(in.names.back());
    }
    return in;
  }
  void finish(InPart&& in) {
    if (!in.names.empty()) current = std::move(in.names.back());
  }

  // Each chosen category that names no category of the source, or several, as a refusal.
  void refusals(const std::string& source, std::vector<Finding>* errors) const {
    for (size_t k = 0; k < chosen.size(); ++k) {
      const std::string& c = chosen[k].spelled;
      if (named[k].empty()) {
        errors->push_back({0,
                           std::string(chosen[k].from_top ? "no category has the path \""
                                                          : "no category is or ends in \"") +
                               c + "\"; --categories lists them",
                           source});
      } else if (named[k].size() > 1) {
        std::string all;
        for (const std::string& path : named[k]) all += (all.empty() ? "" : ", ") + path;
        errors->push_back({0,
                           "\"" + c + "\" names " + std::to_string(named[k].size()) +
                               " categories (" + all +
                               "); give more of its path, or the whole path as top/...",
                           source});
      }
    }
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
  bool escaped = false;  // whether a UTF-8 bank's text holds the escape of the byte 177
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
  bool on = !category->chosen.empty();
  for (const Finding& e : r.errors)
    if (e.line == 0 || in.takes(e.line)) taken->errors.push_back(e);
  if (on) std::erase_if(r.passed, [&](const PassedOver& p) { return !in.takes(p.line); });
  count_passed_over(r.passed, &taken->passed);
  if (taken->list)
    for (const PassedOver& p : r.passed)
      error_at(source, p.line, (p.name.empty() ? "" : p.name + ": ") + "passed over: " + p.why);
  taken->cut += r.cut;
  if (on) std::erase_if(r.held, [&](const SourceQuestion& q) { return !in.takes(q.line); });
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
    std::string_view bank = std::string_view(r.bank).substr(bank_from, q.bank_end - bank_from);
    if (page == nullptr && !taken->escaped)
      taken->escaped = bank.find(kSeparatorEscape[0]) != std::string_view::npos;
    test->out.add_bank(bank);
    test->out.add_key(std::string(1, static_cast<char>(answer_code(answer_digit_of(q.answer)))));
  }
  category->finish(std::move(in));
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

// What the command line chose for one source alone: its categories and the code page it is
// written in, if not UTF-8.
struct SourceChoice {
  std::vector<ChosenCategory> categories;
  std::optional<CodePage> encoding;
  const CodePage* page() const { return encoding ? &*encoding : nullptr; }
};

// Each source's choices, from the options before it; false, with the error said, for an
// option after the last source, two encodings of one source, an encoding iconv does not know
// as a single-byte code page, or one given for Moodle XML, which names its own.
bool source_choices(const Context& ctx, std::vector<SourceChoice>* choices) {
  choices->assign(ctx.args.size(), {});
  auto last = [&](const PlacedValue& p, const std::string& option) {
    if (p.before < ctx.args.size()) return false;
    error(option + " '" + p.value + "' follows the last source; it is for the source after it, " +
          option + " " + p.value + " SOURCE");
    return true;
  };
  for (const PlacedValue& p : ctx.categories) {
    if (last(p, "--category")) return false;
    (*choices)[p.before].categories.push_back(chosen_category(p.value));
  }
  for (const PlacedValue& p : ctx.source_encodings) {
    if (last(p, "--source-encoding")) return false;
    const std::string& source = ctx.args[p.before];
    SourceChoice& c = (*choices)[p.before];
    std::string err;
    if (c.encoding) {
      error_at(source, 0, "two --source-encoding options; a source is in one");
      return false;
    }
    if (source_format(source) == SourceFormat::kMoodleXml) {
      error_at(source, 0,
               "--source-encoding is for Aiken and GIFT: a Moodle XML file names its encoding "
               "in its first line (<?xml version=\"1.0\" encoding=\"...\"?>)");
      return false;
    }
    if (!make_code_page(p.value, "UTF-8", &c.encoding.emplace(), &err)) {
      error("--source-encoding: " + err);
      return false;
    }
  }
  return true;
}

// Lists the categories of each source, in the order they first appear, each with the
// questions it asks there and those it refuses (not its subcategories').
int list_categories(const Context& ctx, const std::vector<std::unique_ptr<SourceParts>>& sources,
                    const PartOptions& how, const std::vector<SourceChoice>& choices) {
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
    plain.source_encoding = choices[k].page();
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
  bool code_page = needs_code_page_advice(errors);
  bool encoding = format != SourceFormat::kMoodleXml && needs_encoding_advice(errors);
  if (code_page || encoding) {
    std::string bytes;  // read again only to advise on a refusal
    if (read_file(source, &bytes)) {
      if (code_page) errors.push_back(code_page_advice(bytes));
      if (encoding) errors.push_back(encoding_advice(bytes));
    }
  }
  for (Finding& e : errors) e.file = source;
  all->resize(from);
  all->insert(all->end(), errors.begin(), errors.end());
}

// Reads each source a part at a time (a large one a few parts side by side: read_parts),
// and writes each question's text to the new bank as soon as the sources have had no error up to
// it, so that memory does not grow with the test: only a hash of each text, its place in the new
// bank and its line are kept, for the review.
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
  std::vector<SourceChoice> choices;
  if (!source_choices(ctx, &choices)) return 2;
  if (!open_sources(ctx.args, &sources, &size)) return 1;
  const CodePage* page = have ? &cp : nullptr;
  PartOptions how{page, ctx.shuffle, ctx.keep_order, ctx.spread, {ctx.cut_to_four, ctx.strict}};
  if (ctx.true_false.empty()) {
    // The lab's language's words, where its catalog has two that can stand around a /.
    std::string t, f;
    true_false_in(ctx.language, &t, &f);
    true_false_words(t + "/" + f, &how.ask.true_word, &how.ask.false_word);
  } else if (!true_false_words(ctx.true_false, &how.ask.true_word, &how.ask.false_word)) {
    error("true-false words \"" + ctx.true_false + "\": two words around a /, as True/False");
    return 1;
  }
  if (ctx.list_categories) return list_categories(ctx, sources, how, choices);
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
    CategoryChoice category(choices[k].categories);
    firsts.push_back(taken.count + 1);
    size_t from = taken.errors.size();
    PartOptions in_its_encoding = how;
    in_its_encoding.source_encoding = choices[k].page();
    read_parts(*sources[k], format, in_its_encoding,
               [&](ReadPart& r) { take_part(r, source, page, &taken, &test, &category); });
    collect_refusals(source, format, *sources[k], from, &taken.errors);
    category.refusals(source, &taken.errors);
  }
  if (taken.errors.empty() && taken.count < kTestLength) {
    bool one = ctx.categories.empty() && sources.size() == 1;
    Finding few =
        too_few_questions(taken.count, taken.passed, one ? std::max(sources[0]->lines(), 1) : 0);
    if (!ctx.categories.empty())
      few.message.insert(few.message.find(';'), ctx.categories.size() == 1
                                                    ? " in category " + ctx.categories[0].value
                                                    : std::string(" in the categories chosen"));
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
  // bank keeps its code page. A bank without one is UTF-8, which only a bank that holds the
  // escape needs recorded, or one that a code page in effect names so.
  std::optional<std::string> lab_file;
  std::string recorded = page != nullptr                  ? ctx.code_page
                         : ctx.utf8_bank || taken.escaped ? std::string("UTF-8")
                                                          : std::string();
  if (test.writing && !record_code_page(ctx.dir, recorded, &lab_file, &test.write_err)) {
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
    {"category", nullptr, nullptr, &Context::categories},
    {"source-encoding", nullptr, nullptr, &Context::source_encodings},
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
    .usage = "[--shuffle | --keep-order] [--spread] [--strict] [--category C] ...",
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
        "  --category C SOURCE\n"
        "                    take of SOURCE, the one after it, only the questions of\n"
        "                    category C and its subcategories: its path or the end of\n"
        "                    it (\"Week 1\" for \"Course/Week 1\"; \"top/Week 1\" for the\n"
        "                    path from the top); several for one source add up\n"
        "  --categories      list each source's categories with their questions; build\n"
        "                    nothing\n"
        "  --source-encoding NAME SOURCE\n"
        "                    read SOURCE (Aiken or GIFT), the one after it, as written\n"
        "                    in this code page (CP1252, CP866 ...), not in UTF-8\n"
        "  --code-page NAME  write the bank in this code page, and record it in the\n"
        "                    lab's lab.cfg (default: the lab's, else the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 build --shuffle week3.txt\n"
        "  quizgate-admin build unit1.gift unit2.xml unit3.txt\n"
        "  quizgate-admin build unit1.gift --category 'Week 2' course-export.xml\n"
        "  quizgate-admin build --source-encoding CP1252 notepad.txt\n",
    .run = cmd_build,
    .arguments_fit = build_orders_fit};

}  // namespace quizgate
