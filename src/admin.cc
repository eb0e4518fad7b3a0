#include "admin.h"

#include <langinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aiken.h"
#include "answer_key.h"
#include "atomic_write.h"
#include "codepage.h"
#include "console.h"
#include "gift_export.h"
#include "labs.h"
#include "moodle_xml.h"
#include "password_file.h"
#include "question_bank.h"
#include "screens.h"
#include "selection.h"
#include "settings.h"
#include "source.h"
#include "test_files.h"
#include "text.h"
#include "textfile.h"

#ifndef QUIZGATE_VERSION
#define QUIZGATE_VERSION "unknown"
#endif

namespace quizgate {
namespace {

constexpr char kProgram[] = "quizgate-admin";

struct Context {
  std::string dir;            // the data directory
  std::string settings_path;  // the settings file
  std::vector<std::string> args;
  std::string code_page;  // from --code-page, else the settings file's
  bool quiet = false;     // -q: no confirmations
  bool review = false;    // show --review
  bool shuffle = false, keep_order = false;
  std::string format = "aiken";  // export --format

  std::string data_path(const char* name) const { return dir + "/" + name; }
};

void error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// "FILE:LINE: message", or "FILE: message" for the whole file.
void error_at(const std::string& file, int line, const std::string& message) {
  std::string where = file;
  if (line > 0) where.append(":").append(std::to_string(line));
  error(where.append(": ").append(message));
}

// The code page the bank is written in, if any; false, with err set, when the name is not
// a single-byte code page that iconv knows.
bool bank_code_page(const Context& ctx, CodePage* cp, bool* have, std::string* err) {
  *have = !ctx.code_page.empty();
  return !*have || make_code_page(ctx.code_page, "UTF-8", cp, err);
}

// What a command wrote, in one line: on standard output at a terminal, else on standard
// error, so that what a script reads stays clean; nothing with -q.
void confirm(const Context& ctx, const std::string& message) {
  if (ctx.quiet) return;
  std::FILE* to = isatty(STDOUT_FILENO) ? stdout : stderr;
  std::fprintf(to, "%s\n", message.c_str());
}

std::string percent(std::int64_t part, std::int64_t whole) {
  return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

// A bound on the rows of a screen that holds a text: a line takes one row for each
// kScreenColumns characters or part of them, and at least one, and a character takes at
// least a byte, so the rows are at most the lines plus the bytes over kScreenColumns.
// Spares measuring the screens that surely fit.
struct RowBound {
  size_t lines = 1, bytes = 0;  // of the screen around an empty text

  explicit RowBound(std::string_view empty_screen)
      : lines(1 + static_cast<size_t>(std::count(empty_screen.begin(), empty_screen.end(), '\n'))),
        bytes(empty_screen.size()) {}
  // Whether the screen with a text of these lines ends and bytes surely fits.
  bool fits(size_t text_line_ends, size_t text_bytes) const {
    return (lines + text_line_ends) * kScreenColumns + bytes + text_bytes <=
           static_cast<size_t>(kScreenRows) * kScreenColumns;
  }
};

// What an instructor should know of a test before a class, question by question as the
// student's screens show them: the screens that scroll, the questions given twice, and a
// key that one letter dominates. Each finding goes to report with the question's number
// and the line given with it; the questions given twice are found once every question is
// in, so a caller that shows findings in question order sorts them by number (stably: a
// question's own come first).
//
// Memory does not grow with the test: each text's hash only marks a few bits of a filter
// of fixed size, and the texts whose bits were all marked before (given twice, or rarely
// a text that merely looks so) are looked at again in a second pass.
class TestReview {
 public:
  using Report = std::function<void(std::int64_t number, int line, const std::string& what)>;
  // Visits every question in turn with its number, where its text starts, and its text.
  using Visit = std::function<void(std::int64_t, std::int64_t, std::string_view)>;
  using EachText = std::function<void(const Visit&)>;

  // For at most about `questions` questions (a guess: more only take longer).
  explicit TestReview(std::int64_t questions) {
    // Eight bytes a question, in a power of two of blocks up to 16 MiB.
    while (blocks_ < kMaxBlocks && static_cast<std::int64_t>(blocks_) * 8 < questions) blocks_ *= 2;
    size_t bytes = blocks_ * 64;
    if (bytes < kHuge * 2) {
      filter_ = static_cast<std::uint64_t*>(std::calloc(blocks_ * 8, 8));
      if (filter_ == nullptr) throw std::bad_alloc();
      return;
    }
    // Each text lands anywhere in the filter: in large pages, the address cache holds it.
    mapped_ = bytes + kHuge;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    map_ = p;
    auto at = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) / kHuge * kHuge;
    filter_ = reinterpret_cast<std::uint64_t*>(at);
    madvise(filter_, bytes, MADV_HUGEPAGE);
  }
  ~TestReview() {
    if (map_ != nullptr)
      munmap(map_, mapped_);
    else
      std::free(filter_);
  }
  TestReview(const TestReview&) = delete;
  TestReview& operator=(const TestReview&) = delete;

  // Question number (1, 2, ... in turn), from line of the source (0 for none): its text as
  // the bank shows it (UTF-8) and its right answer 0..3, or -1.
  void add(std::int64_t number, int line, std::string_view shown, int answer,
           const Report& report) {
    ++questions_;
    if (answer >= 0 && answer < 4) ++letters_[static_cast<size_t>(answer)];
    // Each screen is the text between a heading and a prompt of their own.
    auto ends = static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n'));
    for (bool asked : {true, false}) {
      if ((asked ? asked_ : reviewed_).fits(ends, shown.size())) continue;
      int rows = rows_on_screen(asked ? question_screen(kTestLength, shown)
                                      : review_screen(kTestLength, shown, '4', '4'));
      if (rows > kScreenRows)
        report(number, line,
               std::string("its ") + (asked ? "question" : "review") + " screen takes " +
                   std::to_string(rows) + " rows; on an 80x25 screen the top " +
                   std::to_string(rows - kScreenRows) + " scroll away");
    }
    // The filter's block is asked for now and marked some questions later, by when it
    // has come in from memory.
    Candidate& slot = pending_[static_cast<size_t>(questions_) % pending_.size()];
    mark(slot);
    slot = {number, line, std::hash<std::string_view>{}(shown)};
    __builtin_prefetch(block(slot.hash));
  }

  // Reports each question whose text and options an earlier one has, naming the first.
  // each visits the questions again; text_at gives the text that starts at an offset.
  void find_repeats(const EachText& each, const std::function<std::string(std::int64_t)>& text_at,
                    const Report& report) {
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(pending_.size()); ++i)
      mark(pending_[static_cast<size_t>(questions_ + i) % pending_.size()]);  // oldest first
    std::sort(maybe_.begin(), maybe_.end(),
              [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
    if (maybe_.empty()) return;
    std::unordered_set<std::uint64_t> hashes;
    for (const Candidate& c : maybe_) hashes.insert(c.hash);
    // Of each hash marked twice, the distinct texts in turn: their number and offset.
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> seen;
    size_t next = 0;  // maybe_ is in number order
    each([&](std::int64_t n, std::int64_t offset, std::string_view text) {
      int line = 0;
      for (; next < maybe_.size() && maybe_[next].number <= n; ++next)
        if (maybe_[next].number == n) line = maybe_[next].line;
      std::uint64_t hash = std::hash<std::string_view>{}(text);
      if (hashes.count(hash) == 0) return;
      auto& texts = seen[hash];
      for (auto [earlier, at] : texts)
        if (text_at(at) == text)
          return report(n, line,
                        "the same text and options as question " + std::to_string(earlier) +
                            "; a test could ask it twice");
      texts.emplace_back(n, offset);
    });
    maybe_ = {};
  }

  // The spread of the right answers, and a finding when one letter holds more than 40%.
  std::string spread(const std::function<void(const std::string&)>& report) const {
    std::string s;
    for (size_t k = 0; k < 4; ++k) {
      s += (k ? ", " : "") + std::string(1, static_cast<char>('A' + k)) + " " +
           percent(letters_[k], questions_);
      if (questions_ > 0 && letters_[k] * 10 > questions_ * 4)
        report(std::to_string(letters_[k]) + " of the " + std::to_string(questions_) +
               " right answers (" + percent(letters_[k], questions_) + ") are " +
               static_cast<char>('A' + k) + ": a student who always answers " +
               static_cast<char>('A' + k) + " does well; build with --shuffle");
    }
    return s;
  }

 private:
  // Blocks of 512 bits, six bits a text, all in one block: one cache miss a text, and
  // hardly a text marked twice by chance while there are at most 8 texts a block (beyond,
  // and beyond the largest filter, the second pass merely has more to look at).
  static constexpr size_t kMaxBlocks = size_t{1} << 18;  // 16 MiB
  static constexpr size_t kHuge = size_t{2} << 20;       // a large page

  struct Candidate {
    std::int64_t number = 0;
    int line = 0;
    std::uint64_t hash = 0;
  };

  std::uint64_t* block(std::uint64_t hash) const {
    return filter_ + ((hash >> 46) & (blocks_ - 1)) * 8;
  }

  // Marks a pending text's bits; it is a candidate when all were marked before.
  void mark(Candidate& c) {
    if (c.number == 0) return;
    std::uint64_t* b = block(c.hash);
    std::uint64_t bits = c.hash * 0x9e3779b97f4a7c15u;  // apart from the bits that chose b
    bool before = true;
    for (int k = 0; k < 6; ++k) {
      unsigned bit = (bits >> (9 * k)) & 511;
      std::uint64_t m = std::uint64_t{1} << (bit & 63);
      before = before && (b[bit >> 6] & m) != 0;
      b[bit >> 6] |= m;
    }
    if (before) maybe_.push_back(c);
    c = {};
  }

  RowBound asked_{question_screen(kTestLength, "")};
  RowBound reviewed_{review_screen(kTestLength, "", '4', '4')};
  std::int64_t questions_ = 0;
  std::array<std::int64_t, 4> letters_{};
  size_t blocks_ = 1024;
  std::uint64_t* filter_ = nullptr;  // zero pages until marked
  void* map_ = nullptr;              // the mapping that holds a large filter
  size_t mapped_ = 0;
  std::array<Candidate, 16> pending_{};  // added, not yet marked: questions_ % 16 is next
  std::vector<Candidate> maybe_;         // texts whose bits were all marked before
};

// The bytes of a source read in parts, each of whole questions, so that a test of any
// size is never held whole: an Aiken part ends after a blank line that follows an
// ANSWER: line, where the reader is always between questions. Other formats are read
// whole (a GIFT file's first comment rules every question; an XML file is one document).
class SourceParts {
 public:
  // False, with err set, when path cannot be opened.
  bool open(const std::string& path, bool whole, std::string* err) {
    whole_ = whole;
    return file_.open(path, err);
  }

  // The next part and the number of lines before it; false after the last.
  bool next(std::string* part, int* lines_before) {
    if (done_) return false;
    size_t cut = 0;
    for (;;) {
      std::string_view v = file_.view(read_);
      bool end = v.empty();
      buf_.append(v);
      read_ += static_cast<std::int64_t>(v.size());
      if (end) break;
      if (whole_ || buf_.size() < kPart) continue;
      cut = last_cut();
      if (cut > 0) break;
    }
    done_ = cut == 0;
    // The part keeps the buffer; what follows the cut starts the next one.
    std::string rest;
    if (!done_) {
      rest.reserve(kPart + (256 << 10));  // a part and a read block: no copy as it grows
      rest.assign(buf_, cut);
    }
    buf_.resize(done_ ? buf_.size() : cut);
    part->swap(buf_);
    buf_ = std::move(rest);
    searched_ = 0;
    *lines_before = lines_;
    lines_ += line_ends(*part);
    if (done_ && !part->empty() && part->back() != '\n' && part->back() != '\r') ++lines_;
    return true;
  }

  // The lines of the whole source, once the last part is taken; the source's size.
  int lines() const { return lines_; }
  std::int64_t size() const { return file_.size(); }

 private:
  static constexpr size_t kPart = 256 << 10;

  // The line ends in s as source_lines counts them: CR LF, CR or LF.
  static int line_ends(std::string_view s) {
    if (s.find('\r') == std::string_view::npos)
      return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++n;
    return n;
  }

  // The last place in buf_ where a part may end, or 0: just after a line of blanks that
  // ends in LF and follows an answer line. Each LF of buf_ is looked at once.
  size_t last_cut() {
    std::string_view b = buf_;
    // The start of the line whose text ends at e (before its line end).
    auto line_start = [&](size_t e) {
      size_t at = e;
      while (at > 0 && b[at - 1] != '\n' && b[at - 1] != '\r') --at;
      return at;
    };
    size_t from = searched_;
    searched_ = b.size();
    for (size_t lf = b.rfind('\n'); lf != std::string_view::npos && lf >= from;
         lf = lf == 0 ? std::string_view::npos : b.rfind('\n', lf - 1)) {
      size_t end = lf > 0 && b[lf - 1] == '\r' ? lf - 1 : lf;  // CR LF is one line end
      size_t start = line_start(end);
      if (b.substr(start, end - start).find_first_not_of(" \t") != std::string_view::npos) continue;
      if (start == 0) continue;  // the line before is not in buf_
      // The line before ends at start - 1 (its LF, CR, or CR LF).
      size_t before_end = start - 1;
      if (b[before_end] == '\n' && before_end > 0 && b[before_end - 1] == '\r') --before_end;
      size_t before_start = line_start(before_end);
      if (b.substr(before_start, before_end - before_start).substr(0, 7) == "ANSWER:")
        return lf + 1;
    }
    return 0;
  }

  TextFile file_;
  bool whole_ = false, done_ = false;
  std::int64_t read_ = 0;  // what has been read of the file
  std::string buf_;        // read and not yet handed out
  size_t searched_ = 0;    // buf_'s LFs before it are no place to cut
  int lines_ = 0;          // the lines of the parts handed out
};

// Where a part of a source that starts after `before` lines stands in the whole source.
void move_lines(int before, std::vector<SourceQuestion>* questions,
                std::vector<SourceMessage>* errors) {
  auto move = [before](int& line) {
    if (line > 0) line += before;
  };
  for (SourceMessage& m : *errors) move(m.line);
  for (SourceQuestion& q : *questions) {
    move(q.line);
    move(q.end_line);
    for (int& line : q.text_lines) move(line);
    for (int& line : q.option_lines) move(line);
  }
}

// A part of a source read and laid out: the refusals, and each question as the bank will
// hold it, in few blocks of memory (the reading thread's memory is not handed around).
struct ReadPart {
  struct Question {
    size_t shown_end, bank_end;  // in shown and bank, where the previous one's end
    int line;                    // where it starts in the source
    int answer;                  // after the options are shuffled, if they are
  };
  std::vector<SourceMessage> errors;
  size_t count = 0;                   // the questions the source gives
  std::vector<SourceQuestion> first;  // the first of them, as it gives them
  std::vector<Question> questions;    // when there is no refusal
  std::string shown;                  // their texts as the screen shows them, UTF-8
  std::string bank;                   // and the bytes of the bank, separators included
};

// Reads a part of a source that starts after `before` lines, as build does; a function of
// its arguments only, so that parts are read side by side.
ReadPart read_part(const std::string& part, int before, SourceFormat format, const CodePage* page,
                   bool shuffle, bool keep_order) {
  ReadPart r;
  std::vector<SourceQuestion> questions;
  if (format == SourceFormat::kAiken) {
    read_aiken(part, &questions, &r.errors);
    // The count is checked once, over the whole source: a message already there keeps
    // validate_questions from counting a part.
    std::vector<SourceMessage> checked = {{0, ""}};
    validate_questions(questions, page, "option", 0, &checked);
    r.errors.insert(r.errors.end(), checked.begin() + 1, checked.end());
    std::stable_sort(
        r.errors.begin(), r.errors.end(),
        [](const SourceMessage& a, const SourceMessage& b) { return a.line < b.line; });
    move_lines(before, &questions, &r.errors);
  } else {
    read_source(part, format, page, &questions, &r.errors);
  }
  r.count = questions.size();
  for (size_t i = 0; i < questions.size() && i + 1 < static_cast<size_t>(kTestLength); ++i)
    r.first.push_back(questions[i]);
  if (!r.errors.empty()) return r;
  std::string encoded, missing;
  for (SourceQuestion& q : questions) {
    if (!keep_order && (shuffle || q.shuffle)) shuffle_options(&q);
    std::string text = bank_text(q);
    r.shown += text;
    if (page != nullptr) {
      encode(text, *page, &encoded, &missing);  // validate_questions checked every field
      r.bank += encoded;
    } else {
      r.bank += text;
    }
    r.bank.push_back(static_cast<char>(kSeparator));
    r.questions.push_back({r.shown.size(), r.bank.size(), q.line, q.answer});
  }
  return r;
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
  if (!parts.open(source, format != SourceFormat::kAiken, &err)) {
    error(err);
    return 1;
  }
  CodePage cp;
  bool have = false;
  if (!bank_code_page(ctx, &cp, &have, &err)) {
    error(err);
    return 1;
  }
  const CodePage* page = have ? &cp : nullptr;
  PairWriter out;
  std::string write_err;
  bool writing = out.start(ctx.dir, &write_err);

  std::vector<SourceMessage> errors;
  struct Warning {
    std::int64_t number;
    SourceMessage m;
  };
  std::vector<Warning> warnings;
  std::vector<SourceQuestion> first;  // while there are fewer than a test needs
  std::int64_t count = 0;
  // A question takes some 100 bytes of a source or more.
  TestReview review(std::max<std::int64_t>(parts.size() / 100, 1));
  auto warn = [&](std::int64_t n, int line, const std::string& what) {
    warnings.push_back({n, {line, "warning: " + what}});
  };
  // Takes a part's questions in turn.
  auto take = [&](const ReadPart& r) {
    errors.insert(errors.end(), r.errors.begin(), r.errors.end());
    for (size_t i = 0; i < r.count; ++i) {
      ++count;
      if (count < kTestLength) first.push_back(r.first[i]);
      if (!errors.empty()) continue;  // nothing is written then: only the errors matter
      const ReadPart::Question& q = r.questions[i];
      size_t shown_from = i == 0 ? 0 : r.questions[i - 1].shown_end;
      size_t bank_from = i == 0 ? 0 : r.questions[i - 1].bank_end;
      review.add(count, q.line,
                 std::string_view(r.shown).substr(shown_from, q.shown_end - shown_from), q.answer,
                 warn);
      out.add_bank(std::string_view(r.bank).substr(bank_from, q.bank_end - bank_from));
      out.add_key(
          std::string(1, static_cast<char>(answer_code(static_cast<char>('1' + q.answer)))));
    }
  };
  // The parts are read on threads of their own, a few ahead, and taken in their order.
  const size_t ahead = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::deque<std::future<ReadPart>> reading;
  std::string part;
  int before = 0;
  while (parts.next(&part, &before)) {
    reading.push_back(std::async(std::launch::async, read_part, std::move(part), before, format,
                                 page, ctx.shuffle, ctx.keep_order));
    part.clear();
    if (reading.size() < ahead) continue;
    take(reading.front().get());
    reading.pop_front();
  }
  for (; !reading.empty(); reading.pop_front()) take(reading.front().get());

  if (format == SourceFormat::kAiken && errors.empty() && count < kTestLength)
    validate_questions(first, page, "option", std::max(parts.lines(), 1), &errors);
  for (const SourceMessage& m : errors) error_at(source, m.line, m.message);
  if (!errors.empty()) return 1;
  // The second look at the texts reads the new bank back.
  auto shown_of = [&](std::string_view bytes) {
    return have ? decode(bytes, cp) : std::string(bytes);
  };
  review.find_repeats(
      [&](const TestReview::Visit& visit) {
        std::string block, text;
        std::int64_t n = 1;
        long long start = 0, size = out.bank_size();
        for (long long at = 0; writing && at < size;) {
          auto len = static_cast<size_t>(std::min<long long>(size - at, 1 << 20));
          if (!out.bank_bytes(at, len, &block)) return;
          for (std::string_view rest = block; !rest.empty();) {
            size_t sep = rest.find(static_cast<char>(kSeparator));
            if (sep != std::string_view::npos && text.empty() && !have) {
              visit(n++, start, rest.substr(0, sep));  // most texts lie inside a block
            } else {
              text.append(rest.substr(0, sep));
              if (sep == std::string_view::npos) break;
              visit(n++, start, shown_of(text));
            }
            text.clear();
            start = at + static_cast<long long>(block.size() - rest.size() + sep + 1);
            rest.remove_prefix(sep + 1);
          }
          at += static_cast<long long>(len);
        }
      },
      [&](std::int64_t offset) {
        std::string text, block;
        for (long long at = offset; at < out.bank_size(); at += 4096) {
          auto len = static_cast<size_t>(std::min<long long>(out.bank_size() - at, 4096));
          if (!out.bank_bytes(at, len, &block)) break;
          size_t sep = block.find(static_cast<char>(kSeparator));
          text.append(block, 0, sep);
          if (sep != std::string::npos) break;
        }
        return shown_of(text);
      },
      warn);
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.number < b.number; });
  for (const Warning& w : warnings) error_at(source, w.m.line, w.m.message);
  review.spread([&](const std::string& what) { error_at(source, 0, "warning: " + what); });
  if (!writing || !out.commit(&write_err)) {
    error(write_err);
    return 1;
  }
  confirm(ctx, std::to_string(count) + " questions written to " + ctx.data_path(kQuestionBankFile) +
                   " and " + ctx.data_path(kAnswerKeyFile));
  return 0;
}

// The bank and key of a test directory, opened as one pair and indexed.
struct Bank {
  TextFile key, bank;
  std::int64_t kolvo = 0;
  std::vector<std::int64_t> position;
  CodePage cp;
  bool have_code_page = false;

  // Question q's text as the screen shows it, in UTF-8; and the text that starts at pos.
  std::string shown(std::int64_t q) { return shown_at(position[static_cast<size_t>(q)]); }
  std::string shown_at(std::int64_t pos) {
    std::string text = question_text(bank, pos);
    return have_code_page ? decode(text, cp) : text;
  }
};

// Opens the test of ctx; false, with the reason reported, when it cannot be read.
bool open_bank(const Context& ctx, Bank* b) {
  std::string err;
  if (!bank_code_page(ctx, &b->cp, &b->have_code_page, &err) ||
      !open_test_files(ctx.dir, &b->key, &b->bank, &err)) {
    error(err);
    return false;
  }
  b->kolvo = count_entries(b->key);
  if (!build_positions(b->bank, b->kolvo, &b->position)) {
    error_at(kQuestionBankFile, 0,
             "fewer texts than the key's " + std::to_string(b->kolvo) + " entries");
    return false;
  }
  return true;
}

// Text to standard output as it is, zero bytes included; errors show at the final flush.
void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int cmd_export(Context& ctx) {
  if (ctx.format != "aiken" && ctx.format != "gift" && ctx.format != "xml") {
    error("unknown format '" + ctx.format + "'; the formats are aiken, gift and xml");
    return 2;
  }
  bool aiken = ctx.format == "aiken";
  Bank b;
  if (!open_bank(ctx, &b)) return 1;
  static char buffer[1 << 16];  // the whole test goes to a file or a pipe: in few writes
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // GIFT and Moodle XML are written whole at the end, and only when every question fits
  // them; Aiken can carry a text of another layout as it stands, so it goes out as read.
  std::vector<SourceQuestion> questions;
  bool every_question_fits = true;
  for (std::int64_t q = 1; q <= b.kolvo; ++q) {
    std::string shown = b.shown(q);
    char digit = answer_for(b.key, q);
    auto where = [&] {
      return "question " + std::to_string(q) + " (offset " +
             std::to_string(b.position[static_cast<size_t>(q)]) + ")";
    };
    if (digit == '?')
      error_at(kAnswerKeyFile, 0, "warning: " + where() + " has no valid answer code");
    SourceQuestion sq;
    bool parsed = parse_bank_text(shown, &sq);
    if (parsed && ctx.format == "gift" &&
        (sq.text[0].starts_with(' ') || sq.text[0].starts_with('\t'))) {
      // Moodle trims a GIFT text, and GIFT has no way to write a blank that must stay.
      error_at(kQuestionBankFile, 0,
               where() +
                   " starts with a blank, which GIFT cannot carry; export it as Aiken or "
                   "Moodle XML");
      every_question_fits = false;
    } else if (parsed) {
      sq.answer = digit == '?' ? -1 : digit - '1';
      if (aiken)
        out(aiken_text(sq));
      else
        questions.push_back(std::move(sq));
    } else if (!aiken) {
      error_at(kQuestionBankFile, 0,
               where() + " does not end in four numbered options, which " +
                   (ctx.format == "gift" ? "GIFT" : "Moodle XML") +
                   " needs; export it as Aiken and mend it there");
      every_question_fits = false;
    } else {
      error_at(kQuestionBankFile, 0,
               "warning: " + where() +
                   " does not end in four numbered options; written as it "
                   "stands");
      while (!shown.empty() && shown.front() == '\n') shown.erase(shown.begin());
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      out(shown + "\nANSWER: " + (digit == '?' ? '?' : static_cast<char>('A' + (digit - '1'))) +
          "\n");
    }
    if (aiken && q < b.kolvo) out("\n");
  }
  if (!every_question_fits) return 1;
  if (ctx.format == "gift") out(gift_text(questions));
  if (ctx.format == "xml") out(moodle_xml_text(questions));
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

char letter(int answer) {
  return answer >= 0 && answer < 4 ? static_cast<char>('A' + answer) : '?';
}

int cmd_show(Context& ctx) {
  std::int64_t n = question_number(ctx.args[0]);
  std::string shown, where;
  int answer = -1;
  std::int64_t count = 0;
  if (ctx.args.size() > 1) {  // the question as build makes it from a source
    const std::string& source = ctx.args[1];
    std::string bytes, err;
    std::vector<SourceQuestion> questions;
    std::vector<SourceMessage> errors;
    if (!read_file(source, &bytes, &err)) {
      error(err);
      return 1;
    }
    if (!read_source(bytes, source_format(source), nullptr, &questions, &errors)) {
      for (const SourceMessage& m : errors) error_at(source, m.line, m.message);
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
    Bank b;
    if (!open_bank(ctx, &b)) return 1;
    count = b.kolvo;
    if (n < 1 || n > count) {
      error("question " + ctx.args[0] + ": the test has questions 1 to " + std::to_string(count));
      return 1;
    }
    shown = b.shown(n);
    char digit = answer_for(b.key, n);
    answer = digit == '?' ? -1 : digit - '1';
  }
  char digit = answer < 0 ? '?' : static_cast<char>('1' + answer);
  std::string screen =
      ctx.review ? review_screen(1, shown, digit, digit) : question_screen(1, shown);
  for (const std::string& row : visible_rows(screen)) out(row + "\n");
  int rows = rows_on_screen(screen);
  out("--- question " + std::to_string(n) + " of " + std::to_string(count) + ": right answer " +
      digit + " (" + letter(answer) + ")" + where + "\n");
  if (rows > kScreenRows)
    out("--- this screen takes " + std::to_string(rows) + " rows: the top " +
        std::to_string(rows - kScreenRows) + " scroll away on an 80x25 screen\n");
  return 0;
}

int cmd_list(Context& ctx) {
  Bank b;
  if (!open_bank(ctx, &b)) return 1;
  size_t width = std::to_string(b.kolvo).size();
  for (std::int64_t q = 1; q <= b.kolvo; ++q) {
    std::string shown = b.shown(q), first;
    for (std::string_view line : split(shown, '\n')) {
      if (!trim(line).empty()) {
        first = std::string(trim(line));
        break;
      }
    }
    char digit = answer_for(b.key, q);
    std::string number = std::to_string(q);
    std::string row = std::string(width - number.size(), ' ') + number + "  " +
                      letter(digit == '?' ? -1 : digit - '1') + "  ";
    size_t room = kScreenColumns - 1 - row.size();
    if (columns(first) > room) {
      size_t cut = 0;
      for (size_t cols = 0; cut < first.size() && cols + 3 < room; ++cols)
        cut += std::max<size_t>(1, utf8_length(first, cut));
      first = first.substr(0, cut) + "...";
    }
    out(row + first + "\n");
  }
  return 0;
}

// What check found.
struct Findings {
  int count = 0;
  void add(const std::string& file, const std::string& message) {
    error(file + ": " + message);
    ++count;
  }
};

// A bank in a code page holds only bytes that the code page defines; a bank without one,
// read on a UTF-8 terminal, must be UTF-8.
void check_encoding(const Context& ctx, TextFile& bank, Findings* found) {
  std::int64_t limit = std::min<std::int64_t>(bank.size(), 64 << 20);  // what is looked at
  if (!ctx.code_page.empty()) {
    CodePage cp;
    std::string err;
    if (!make_code_page(ctx.code_page, "UTF-8", &cp, &err))
      return found->add(kQuestionBankFile, err);
    // Whether a byte is a character is a property of the byte: block by block will do.
    for (std::int64_t k = 0; k < limit;) {
      std::string_view v = bank.view(k);
      if (v.empty()) break;
      v = v.substr(0, static_cast<size_t>(std::min<std::int64_t>(limit - k, v.size())));
      std::int64_t at = first_undefined_byte(v, cp);
      if (at >= 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x",
                      static_cast<unsigned char>(v[static_cast<size_t>(at)]));
        return found->add(kQuestionBankFile, "offset " + std::to_string(k + at) + ": byte " + hex +
                                                 " is not a character of " + cp.name);
      }
      k += static_cast<std::int64_t>(v.size());
    }
    return;
  }
  setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") return;
  // Bytes below 128 and separators are all most banks hold: valid UTF-8, seen without a
  // copy of the bank.
  bool plain = true;
  for (std::int64_t k = 0; plain && k < limit;) {
    std::string_view v = bank.view(k);
    if (v.empty()) break;
    v = v.substr(0, static_cast<size_t>(std::min<std::int64_t>(limit - k, v.size())));
    unsigned other = 0;
    for (char c : v) {
      auto b = static_cast<unsigned char>(c);
      other |= static_cast<unsigned>(b >= 0x80) & static_cast<unsigned>(b != kSeparator);
    }
    plain = other == 0;
    k += static_cast<std::int64_t>(v.size());
  }
  if (plain) return;
  std::string bytes = bank.bytes(0, limit);
  std::int64_t at = first_invalid_utf8(bytes, kSeparator);
  if (at < 0) return;
  std::string names;
  for (const std::string& name : likely_code_pages(bytes, kSeparator))
    names += (names.empty() ? "" : ", ") + name;
  found->add(kQuestionBankFile,
             "offset " + std::to_string(at) +
                 ": not valid UTF-8, so a UTF-8 terminal shows it as garbage; a bank from an "
                 "old lab?" +
                 (names.empty() ? std::string(" Set code_page to its code page")
                                : " It reads as letters in " + names +
                                      "; set code_page in the settings file to its code page"));
}

void check_key_and_bank(Context& ctx, Findings* found) {
  TextFile key, bank;
  std::string err;
  for (const std::string& f : interrupted_change(ctx.dir)) found->add(ctx.dir, f);
  open_test_files(ctx.dir, &key, &bank, &err);
  if (!key.is_open()) {
    found->add(kAnswerKeyFile, err);
    if (!bank.open(ctx.data_path(kQuestionBankFile), &err)) found->add(kQuestionBankFile, err);
    return;
  }
  for (const std::string& f : key_findings(key)) found->add(kAnswerKeyFile, f);
  if (!bank.is_open()) return found->add(kQuestionBankFile, err);
  for (const std::string& f : bank_findings(bank, count_entries(key)))
    found->add(kQuestionBankFile, f);
  check_encoding(ctx, bank, found);
}

void check_password_file(Context& ctx, Findings* found) {
  std::string bytes, err;
  if (!read_file(ctx.data_path(kPasswordFile), &bytes, &err))
    return found->add(kPasswordFile, err + "; no student can log in until user-password sets it");
  if (!as_written(bytes))
    return found->add(kPasswordFile, "not the layout the program writes (" +
                                         std::to_string(bytes.size()) +
                                         " bytes); set the password again with user-password");
  std::string user = password_bytes(read_password(ctx.data_path(kPasswordFile)));
  bool instructors = is_instructor_password(load_settings(ctx.settings_path), user);
  explicit_bzero(user.data(), user.size());
  if (instructors)
    found->add(kPasswordFile,
               "the user password is the instructor password, so every student gets the "
               "password change; set another with user-password");
}

void check_settings(Context& ctx, Findings* found) {
  std::string text, err;
  const std::string& path = ctx.settings_path;
  if (!read_file(path, &text, &err))
    return found->add(path, err +
                                "; the instructor cannot log in until instructor-password "
                                "sets it");
  std::vector<SettingsFinding> findings;
  Settings s = parse_settings(text, &findings);
  for (const SettingsFinding& f : findings)
    found->add(path + ":" + std::to_string(f.line), f.message);
  if (s.instructor_password.empty())
    found->add(path, "no instructor_password; the instructor cannot log in");
  else if (!acceptable_hash(s.instructor_password))
    found->add(path,
               "instructor_password is not a current crypt(3) hash; set it with "
               "instructor-password");
  CodePage cp;
  if (!s.code_page.empty() && !make_code_page(s.code_page, "UTF-8", &cp, &err))
    found->add(path, "code_page: " + err + "; quizgate passes it over");
}

// The test as its students will meet it: the screens, the duplicates and the key's spread.
// Returns the summary line of the test.
std::string review_test(Context& ctx, Findings* found) {
  Bank b;
  std::string err;
  if (!bank_code_page(ctx, &b.cp, &b.have_code_page, &err) ||
      !open_test_files(ctx.dir, &b.key, &b.bank, &err))
    return "";
  b.kolvo = count_entries(b.key);
  if (b.kolvo < 1 || !build_positions(b.bank, b.kolvo, &b.position)) return "";
  TestReview review(b.kolvo);
  std::vector<std::pair<std::int64_t, std::string>> notes;  // shown in question order
  auto note = [&](std::int64_t n, int, const std::string& what) { notes.emplace_back(n, what); };
  for (std::int64_t q = 1; q <= b.kolvo; ++q) {
    char digit = answer_for(b.key, q);
    review.add(q, 0, b.shown(q), digit == '?' ? -1 : digit - '1', note);
  }
  review.find_repeats(
      [&](const TestReview::Visit& visit) {
        for (std::int64_t q = 1; q <= b.kolvo; ++q)
          visit(q, b.position[static_cast<size_t>(q)], b.shown(q));
      },
      [&](std::int64_t offset) { return b.shown_at(offset); }, note);
  std::stable_sort(notes.begin(), notes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [n, what] : notes)
    found->add(kQuestionBankFile, "question " + std::to_string(n) + ": " + what);
  std::string spread =
      review.spread([&](const std::string& what) { found->add(kAnswerKeyFile, what); });
  return std::to_string(b.kolvo) + " questions; right answers " + spread;
}

int cmd_check(Context& ctx) {
  Findings found;
  check_key_and_bank(ctx, &found);
  std::string summary = review_test(ctx, &found);
  check_password_file(ctx, &found);
  check_settings(ctx, &found);
  gid_t group;
  if (program_group(&group))  // only an installed, setgid quizgate has labs
    for (const LabFinding& f : lab_findings(ctx.dir, ctx.settings_path, group))
      found.add(f.file, f.message);
  if (!summary.empty()) std::printf("%s: %s\n", ctx.dir.c_str(), summary.c_str());
  if (found.count > 0) return 1;
  std::printf("%s: no problems found\n", ctx.dir.c_str());
  return 0;
}

// Two entries of a six-byte password, typed without echo on a terminal, or two lines of
// standard input. False, with the reason reported, when they cannot be used.
bool read_password_twice(const Context& ctx, const char* what, std::string* out) {
  bool tty = isatty(STDIN_FILENO);
  std::string first, second;
  try {
    Console console;
    if (tty) std::fprintf(stderr, "New %s password: ", what);
    first = read_hidden_line();
    if (tty) std::fprintf(stderr, "Repeat the %s password: ", what);
    second = read_hidden_line();
  } catch (const EndOfInput&) {
    error(std::string("no ") + what + " password was given");
    return false;
  }
  bool same = first == second;
  explicit_bzero(second.data(), second.size());
  if (!same) {
    error("the two entries differ; nothing was changed");
    return false;
  }
  CodePage cp;
  bool have = false;
  std::string err;
  if (!bank_code_page(ctx, &cp, &have, &err)) {
    error(err);
    return false;
  }
  if (have) {
    // Typed as the terminal encodes it; the program reads it in the code page.
    std::string bytes, missing;
    bool ok = encode(first, cp, &bytes, &missing);
    explicit_bzero(first.data(), first.size());
    if (!ok) {
      error("\"" + missing + "\" has no byte in code page " + cp.name);
      return false;
    }
    first = bytes;
    explicit_bzero(bytes.data(), bytes.size());
  }
  if (first.size() != kPasswordLength) {
    error(std::string("a password is six characters (bytes); this one has ") +
          std::to_string(first.size()));
    return false;
  }
  if (!storable(password_from(first))) {
    error(
        "a password cannot hold Enter, a line feed or Ctrl-Z: the password file could not "
        "hand it back");
    return false;
  }
  *out = first;
  explicit_bzero(first.data(), first.size());
  return true;
}

int cmd_user_password(Context& ctx) {
  std::string entry;
  if (!read_password_twice(ctx, "user", &entry)) return 1;
  bool instructors = is_instructor_password(load_settings(ctx.settings_path), entry);
  Password pas = password_from(entry);
  explicit_bzero(entry.data(), entry.size());
  if (instructors) {
    error(
        "that is the instructor password; students would all get the password change: "
        "choose another");
    return 1;
  }
  std::string err;
  if (!write_lab_file(ctx.dir, kPasswordFile, password_file_bytes(pas), &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, "user password set in " + ctx.data_path(kPasswordFile));
  return 0;
}

int cmd_instructor_password(Context& ctx) {
  std::string entry;
  if (!read_password_twice(ctx, "instructor", &entry)) return 1;
  std::string err;
  std::string hash = hash_password(entry, &err);
  explicit_bzero(entry.data(), entry.size());
  if (hash.empty()) {
    error(err);
    return 1;
  }
  std::string text;
  read_file(ctx.settings_path, &text);  // a settings file not yet made starts empty
  if (!write_settings_file(ctx.settings_path, with_setting(text, "instructor_password", hash),
                           &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, "instructor password set in " + ctx.settings_path);
  return 0;
}

int cmd_init(Context& ctx) {
  gid_t group;
  std::string err;
  if (!program_group(&group)) {
    error("quizgate beside " + std::string(kProgram) +
          " is not setgid to a group, so there are no labs here; install the package (or "
          "make it setgid: see the README)");
    return 1;
  }
  if (!init_lab(ctx.dir, group, &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, ctx.dir +
                   " is a lab: students may enter it and take the test, but not list, read or "
                   "change its files");
  return 0;
}

// A command, with everything its help says.
struct Command {
  const char* name;
  const char* args;  // what follows the name in the usage line
  int min_args, max_args;
  const char* options;  // the options it takes, for its usage line
  const char* summary;  // one line for the list of commands
  const char* help;     // what it does, its options and an example
  int (*run)(Context&);
};

constexpr Command kCommands[] = {
    {"init", "", 0, 0, "", "make a lab: students take the test, never its files",
     "Makes the directory (--dir, created when missing) a lab: your own, in quizgate's\n"
     "group, mode 2751, so that students may enter it and run quizgate there but not\n"
     "list, read, create, remove or rename anything in it. The data files already in it\n"
     "get the group and the modes quizgate needs (0640, the password file 0660). You\n"
     "must be a member of the group quizgate (sudo usermod -aG quizgate NAME, then log\n"
     "in again). build and user-password keep the modes from then on; check reports any\n"
     "mode, owner or group that lets a student in, with the command that mends it.\n"
     "\n"
     "example:\n"
     "  quizgate-admin --dir /srv/lab3 init\n",
     cmd_init},
    {"build", "SOURCE", 1, 1, "[--shuffle | --keep-order] [--code-page NAME]",
     "make the bank and the key from a test (Aiken, GIFT, XML)",
     "Reads a test from SOURCE and writes the lab's bank (system.scr) and answer key\n"
     "(test.cfg) as one change: a student never sees one without the other. SOURCE is\n"
     "GIFT when its name ends in .gift, Moodle XML when it ends in .xml, else Aiken.\n"
     "Every problem is reported with its line, and nothing is written then. Warnings:\n"
     "a screen that scrolls on 80x25, a question given twice, one letter holding more\n"
     "than 40% of the key.\n"
     "\n"
     "options:\n"
     "  --shuffle         shuffle the options of every question (otherwise Aiken\n"
     "                    keeps the author's order, GIFT is shuffled as Moodle does\n"
     "                    unless it comes from export, and Moodle XML as its\n"
     "                    <shuffleanswers> says)\n"
     "  --keep-order      keep every question's options in the source's order\n"
     "  --code-page NAME  write the bank in this code page (default: the settings')\n"
     "\n"
     "The order of a shuffled question depends only on the question: the same source\n"
     "always builds the same files.\n"
     "\n"
     "example:\n"
     "  quizgate-admin --dir /srv/lab3 build --shuffle week3.txt\n",
     cmd_build},
    {"check", "", 0, 0, "[--code-page NAME]", "list every problem of the lab, and what mends it",
     "Reads the bank, the key, the password file and the settings file as quizgate\n"
     "reads them, and reports everything that would make a test go otherwise than\n"
     "meant: a short or mismatched pair, bytes the program reads in its own way,\n"
     "screens that scroll on 80x25, duplicated questions, a key one letter\n"
     "dominates, passwords that cannot work. Prints the number of questions and the\n"
     "spread of the right answers. Exits with 1 when it found anything.\n"
     "\n"
     "options:\n"
     "  --code-page NAME  the code page the bank is in (default: the settings')\n"
     "\n"
     "example:\n"
     "  quizgate-admin --dir /srv/lab3 check\n",
     cmd_check},
    {"list", "", 0, 0, "[--code-page NAME]", "list the questions, one line each",
     "Lists the bank's questions by number, each with the letter of its right answer\n"
     "and the first line of its text, cut to the width of the screen.\n"
     "\n"
     "options:\n"
     "  --code-page NAME  the code page the bank is in (default: the settings')\n"
     "\n"
     "example:\n"
     "  quizgate-admin list | grep -i pointer\n",
     cmd_list},
    {"show", "N [SOURCE]", 1, 2, "[--review] [--code-page NAME]",
     "show question N as the student's screen shows it",
     "Shows question N exactly as quizgate's question screen shows it on an 80x25\n"
     "screen (the same code draws both), then its right answer. With SOURCE, the\n"
     "question is the N-th of that test as build would make it, with its line in\n"
     "SOURCE; without, it is the N-th of the lab's bank.\n"
     "\n"
     "options:\n"
     "  --review          show the review screen instead\n"
     "  --shuffle, --keep-order\n"
     "                    with SOURCE: the option order, as for build\n"
     "  --code-page NAME  the code page the bank is in (default: the settings')\n"
     "\n"
     "example:\n"
     "  quizgate-admin show 12 week3.txt\n",
     cmd_show},
    {"export", "", 0, 0, "[--format aiken|gift|xml] [--code-page NAME]",
     "write the bank and the key as a test (Aiken, GIFT, XML)",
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
     cmd_export},
    {"user-password", "", 0, 0, "[--code-page NAME]",
     "set the password that opens the test (system.cfg)",
     "Asks twice for the six-character password the students type, without echo at a\n"
     "terminal (or reads two lines of standard input), and writes the lab's password\n"
     "file. A password quizgate could not read back, or the instructor's own, is\n"
     "refused.\n"
     "\n"
     "options:\n"
     "  --code-page NAME  the code page quizgate reads keys in (default: the\n"
     "                    settings')\n"
     "\n"
     "example:\n"
     "  quizgate-admin --dir /srv/lab3 user-password\n",
     cmd_user_password},
    {"instructor-password", "", 0, 0, "", "set the instructor password (its hash)",
     "Asks twice for the six-character instructor password and writes its yescrypt\n"
     "hash to the settings file, keeping the file's other lines. Typed at quizgate's\n"
     "password screen, it leads to the user password change instead of the test.\n"
     "\n"
     "example:\n"
     "  sudo quizgate-admin instructor-password\n",
     cmd_instructor_password},
};

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The command's usage; its options go on a line of their own when one line would not fit
// an 80-column screen.
std::string usage_line(const Command& c) {
  std::string line = std::string("usage: ") + kProgram + " [--dir DIR] " + c.name;
  if (*c.args) line.append(" ").append(c.args);
  if (*c.options) {
    bool fits = line.size() + 1 + std::strlen(c.options) < 80;
    line.append(fits ? " " : "\n         ").append(c.options);
  }
  return line;
}

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: %s [--dir DIR] COMMAND [OPTIONS] [ARGS]\n"
               "Makes, checks and exports a test's data files, and sets the passwords.\n\n"
               "commands:\n",
               kProgram);
  for (const Command& c : kCommands) {
    std::string line = std::string(c.name) + (*c.args ? " " : "") + c.args;
    std::fprintf(out, "  %-20s %s\n", line.c_str(), c.summary);
  }
  std::fprintf(out, "  %-20s %s\n", "help [COMMAND]", "show the help of a command");
  std::fprintf(out,
               "\noptions:\n"
               "  --dir DIR   the test's directory (default: the current one)\n"
               "  -q          say nothing when a command succeeds\n"
               "  --help      show this help\n"
               "  --version   show the version\n\n"
               "'%s help COMMAND' shows a command's options and an example.\n",
               kProgram);
}

int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string("cannot write the output: ") + std::strerror(errno));
    return 1;
  }
  return status;
}

int command_help(const Command& c) {
  std::printf("%s\n\n%s", usage_line(c).c_str(), c.help);
  return finish_output(0);
}

}  // namespace

int admin_main(int argc, char** argv, const std::string& settings_path) {
  Context ctx;
  ctx.dir = ".";
  ctx.settings_path = settings_path;
  int i = 0;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return finish_output(0);
    }
    if (a == "--version") {
      std::printf("%s %s\n", kProgram, QUIZGATE_VERSION);
      return finish_output(0);
    }
    if (a == "-q" || a == "--quiet") {
      ctx.quiet = true;
      continue;
    }
    if (a == "--dir") {
      if (i + 1 >= argc) {
        usage(stderr);
        return 2;
      }
      ctx.dir = argv[++i];
      continue;
    }
    break;
  }
  if (i >= argc) {
    usage(stderr);
    return 2;
  }
  std::string_view name = argv[i++];
  if (name == "help") {
    if (i >= argc) {
      usage(stdout);
      return finish_output(0);
    }
    const Command* c = find_command(argv[i]);
    if (c == nullptr || i + 1 < argc) {
      error(c == nullptr ? "unknown command '" + std::string(argv[i]) + "'"
                         : "help takes one command");
      std::fprintf(stderr, "usage: %s help [COMMAND]\n", kProgram);
      return 2;
    }
    return command_help(*c);
  }
  const Command* c = find_command(name);
  if (c == nullptr) {
    error("unknown command '" + std::string(name) + "'");
    usage(stderr);
    return 2;
  }
  ctx.code_page = load_settings(settings_path).code_page;
  std::string_view options = c->options;
  auto takes = [&](std::string_view option) {
    return options.find(option) != std::string_view::npos;
  };
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return command_help(*c);
    bool valued = a == "--code-page" || a == "--format";
    if (a.substr(0, 1) == "-" && a != "-q" && a.size() > 1 &&
        (!takes(a) || (valued && i + 1 >= argc))) {
      error(valued ? std::string(a) + " needs a NAME" : "unknown option " + std::string(a));
      std::fprintf(stderr, "%s\n", usage_line(*c).c_str());
      return 2;
    }
    if (a == "-q") {
      ctx.quiet = true;
    } else if (a == "--format") {
      ctx.format = argv[++i];
    } else if (valued) {
      ctx.code_page = argv[++i];
    } else if (a == "--review") {
      ctx.review = true;
    } else if (a == "--shuffle") {
      ctx.shuffle = true;
    } else if (a == "--keep-order") {
      ctx.keep_order = true;
    } else {
      ctx.args.emplace_back(a);
    }
  }
  int n = static_cast<int>(ctx.args.size());
  bool bad_number =
      std::string_view(c->name) == "show" && n >= 1 && question_number(ctx.args[0]) < 1;
  if (n < c->min_args || n > c->max_args || (ctx.shuffle && ctx.keep_order) || bad_number) {
    std::fprintf(stderr, "%s\n", usage_line(*c).c_str());
    return 2;
  }
  struct stat st {};
  if (c->run != cmd_init && (stat(ctx.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    error(ctx.dir + ": not a directory");
    return 2;
  }
  return finish_output(c->run(ctx));
}

}  // namespace quizgate
