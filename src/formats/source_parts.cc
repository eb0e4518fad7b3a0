#include "source_parts.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "aiken.h"
#include "bank_layout.h"
#include "gift.h"
#include "moodle_xml.h"
#include "moodle_xml_wellformed.h"
#include "selection.h"
#include "source.h"
#include "text.h"

namespace quizgate {
namespace {

// A part is cut at the first place it may end after this many bytes.
constexpr size_t kPart = 256 << 10;

// The line ends in s as source_lines counts them: CR LF, CR or LF.
int line_ends(std::string_view s) {
  if (s.find('\r') == std::string_view::npos)
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++n;
  return n;
}

// Where a part of a source that starts after `before` lines stands in the whole source.
void move_lines(int before, std::vector<SourceQuestion>* questions, std::vector<Finding>* errors) {
  auto move = [before](int& line) {
    if (line > 0) line += before;
  };
  for (Finding& m : *errors) move(m.line);
  for (SourceQuestion& q : *questions) {
    move(q.line);
    move(q.end_line);
    move(q.why_line);
    for (int& line : q.text_lines) move(line);
    for (int& line : q.option_lines) move(line);
  }
}

}  // namespace

bool SourceParts::open(const std::string& path, SourceFormat format, std::string* err) {
  format_ = format;
  if (format == SourceFormat::kGift) scan_.max_run = kMaxGiftQuestion;
  return file_.open(path, err);
}

bool SourceParts::next(std::string* part, int* lines_before) {
  if (done_) return false;
  size_t cut = 0;
  for (;;) {
    std::string_view v = file_.view(read_);
    bool end = v.empty();
    buf_.append(v);
    read_ += static_cast<std::int64_t>(v.size());
    if (format_ == SourceFormat::kMoodleXml) {
      cut = xml_.cut(buf_, kPart, end);
      if (cut > 0 || end) break;
      continue;
    }
    if (!scan_lines(&scan_, v)) {
      refusal_ = Finding{scan_.line, long_line_message(scan_)};
      done_ = true;
      std::string().swap(buf_);
      return false;
    }
    if (end) break;
    if (buf_.size() < kPart) continue;
    cut = last_cut();
    if (cut > 0) break;
  }
  done_ = cut == 0;
  if (parts_ == 0 && format_ == SourceFormat::kGift) {
    // The file's own first line rules the order of every part.
    std::string_view first = buf_;
    while (!first.empty() && trim(first.substr(0, first.find_first_of("\r\n"))).empty()) {
      size_t end = first.find_first_of("\r\n");
      first.remove_prefix(end == std::string_view::npos ? first.size() : end + 1);
    }
    bool keep = trim(first.substr(0, first.find_first_of("\r\n"))) == kKeepOrderComment;
    head_ = std::string(keep ? kKeepOrderComment : "// a part of a GIFT file") + "\n";
  }
  if (format_ == SourceFormat::kMoodleXml) head_ = xml_.head();
  // The part keeps the buffer; what follows the cut starts the next one, after the head.
  std::string rest;
  if (!done_) {
    rest.reserve(head_.size() + kPart + (512 << 10));  // no copy as it grows
    rest.assign(head_);
    rest.append(buf_, cut);
  }
  buf_.resize(done_ ? buf_.size() : cut);
  std::string_view own = std::string_view(buf_).substr(skip_);  // the file's bytes
  int lines = line_ends(own);
  if (done_ && !own.empty() && own.back() != '\n' && own.back() != '\r') ++lines;
  // A GIFT head is a line of its own, on the blank line before the part.
  *lines_before = lines_ - (skip_ > 0 && format_ == SourceFormat::kGift ? 1 : 0);
  part->swap(buf_);
  if (!done_ && format_ == SourceFormat::kMoodleXml) part->append(xml_.tail());
  buf_ = std::move(rest);
  skip_ = done_ ? 0 : head_.size();
  searched_ = skip_;
  xml_.restart(skip_);
  lines_ += lines;
  ++parts_;
  return true;
}

// The last place in buf_ where a part may end, or 0: just after a line of blanks that ends
// in LF and follows an answer line (Aiken) or a line of a question (GIFT). Each LF of buf_
// is looked at once.
size_t SourceParts::last_cut() {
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
    std::string_view before = b.substr(before_start, before_end - before_start);
    if (format_ == SourceFormat::kAiken ? before.substr(0, 7) == "ANSWER:"
                                        : !trim(before).empty() && !trim(before).starts_with("//"))
      return lf + 1;
  }
  return 0;
}

ReadPart read_part(const std::string& part, int before, SourceFormat format, const PartOptions& o) {
  if (o.source_encoding != nullptr) {
    std::string utf8;
    Finding refusal{0, ""};
    PartOptions as_utf8 = o;
    as_utf8.source_encoding = nullptr;
    if (decode_source(part, *o.source_encoding, before, &utf8, &refusal))
      return read_part(utf8, before, format, as_utf8);
    ReadPart r;
    r.errors.push_back(std::move(refusal));
    return r;
  }
  ReadPart r;
  std::vector<SourceQuestion> questions;
  // A question takes some 100 bytes of a source or more: room made once, not moved as it grows.
  questions.reserve(part.size() / 96);
  switch (format) {
    case SourceFormat::kAiken:
      read_aiken(part, &questions, &r.errors);
      break;
    case SourceFormat::kGift:
      read_gift(part, &questions, &r.errors, &r.categories);
      break;
    case SourceFormat::kMoodleXml:
      read_moodle_xml_parts(part, 0, &questions, &r.errors, &r.categories);
      break;
  }
  move_lines(before, &questions, &r.errors);
  for (CategoryMark& c : r.categories) c.line += before;
  ask_questions(&questions, o.ask, &r.passed, &r.cut, &r.errors);
  for (SourceQuestion& q : questions) fit_to_bank(&q, o.page, &r.fit);
  pass_over_long_texts(&questions, o.page, o.ask, &r.passed, &r.errors);
  validate_questions(questions, o.page, format == SourceFormat::kAiken ? "option" : "answer", 0,
                     &r.errors);
  std::stable_sort(r.errors.begin(), r.errors.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  r.count = questions.size();
  for (size_t i = 0; i < questions.size() && i + 1 < static_cast<size_t>(kTestLength); ++i)
    r.first.push_back(questions[i]);
  // Laid out even where a question is refused: with a category chosen, the refusal may be of
  // another category, and this part's other questions are taken all the same.
  for (SourceQuestion& q : questions) {
    if (!o.keep_order && (o.shuffle || q.shuffle)) shuffle_options(&q);
    if (o.spread) {
      r.held.push_back(std::move(q));
      continue;
    }
    append_bank_text(q, o.page, &r.bank, &r.shown);
    r.questions.push_back(
        {r.shown.size(), r.bank.size(), q.line, q.answer, static_cast<int>(q.options.size())});
  }
  return r;
}

int part_threads(std::int64_t size) {
  // Measured on 15 CPUs with Aiken tests of 10,000, 100,000 and 1,000,000 questions (1, 10
  // and 100 MB): at 1 MB, four parts, threads give nothing; at 10 MB they halve the build,
  // at 100 MB more. On one CPU they only add their own cost.
  if (size < static_cast<std::int64_t>(8 * kPart)) return 1;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(CPU_COUNT(&cpus), 1, 8);
}

namespace {

// A part cut from the source, read by whichever thread claims it first.
struct Slot {
  std::string part;
  int before = 0;
  enum { kCut, kReading, kRead } state = kCut;
  ReadPart read;
};

// The parts cut and not yet taken, in the source's order, and the readers that claim
// them. A reader the system does not run for a while costs nothing but its help: the
// caller reads a part itself where no reader has claimed it.
class PartReaders {
 public:
  PartReaders(SourceFormat format, const PartOptions& how, int readers)
      : format_(format), how_(how) {
    try {
      for (int i = 0; i < readers; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // Fewer readers, down to none, where the system starts no more threads.
    }
  }
  ~PartReaders() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  PartReaders(const PartReaders&) = delete;
  PartReaders& operator=(const PartReaders&) = delete;

  size_t waiting() {
    std::lock_guard<std::mutex> lock(m_);
    return slots_.size();
  }

  void add(std::string&& part, int before) {
    {
      std::lock_guard<std::mutex> lock(m_);
      Slot& s = slots_.emplace_back();
      s.part = std::move(part);
      s.before = before;
    }
    changed_.notify_one();
  }

  // The first part waiting, read (by the caller, unless a reader has claimed it); false
  // when none waits.
  bool first(ReadPart* r) {
    std::unique_lock<std::mutex> lock(m_);
    if (slots_.empty()) return false;
    Slot& s = slots_.front();  // a deque's elements stay where they are as it grows
    if (s.state == Slot::kCut) {
      s.state = Slot::kReading;
      lock.unlock();
      s.read = read_part(s.part, s.before, format_, how_);
      lock.lock();
      s.state = Slot::kRead;
    }
    changed_.wait(lock, [&] { return s.state == Slot::kRead; });
    *r = std::move(s.read);
    slots_.pop_front();
    return true;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      // The part cut last: the caller reads the first itself when no one has, so that a
      // reader the system holds back holds back no part the caller waits for soon.
      auto cut = std::find_if(slots_.rbegin(), slots_.rend(),
                              [](const Slot& s) { return s.state == Slot::kCut; });
      if (cut == slots_.rend()) {
        if (done_) return;
        changed_.wait(lock);
        continue;
      }
      Slot& s = *cut;  // no one else touches it until it is read
      s.state = Slot::kReading;
      lock.unlock();
      ReadPart r = read_part(s.part, s.before, format_, how_);
      lock.lock();
      s.read = std::move(r);
      s.state = Slot::kRead;
      changed_.notify_all();
    }
  }

  SourceFormat format_;
  const PartOptions& how_;
  std::mutex m_;
  std::condition_variable changed_;  // a part cut or read, or the end
  std::deque<Slot> slots_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void read_parts(SourceParts& parts, SourceFormat format, const PartOptions& how,
                const std::function<void(ReadPart&)>& take, int threads) {
  if (threads == 0) threads = part_threads(parts.size());
  std::string part;
  int before = 0;
  if (threads <= 1) {
    while (parts.next(&part, &before)) {
      ReadPart r = read_part(part, before, format, how);
      take(r);
      part.clear();
    }
    return;
  }
  // The caller cuts parts a few ahead and takes them in order; readers read them meanwhile.
  PartReaders readers(format, how, threads - 1);
  bool more = true;
  for (;;) {
    while (more && readers.waiting() < static_cast<size_t>(threads)) {
      more = parts.next(&part, &before);
      if (more) readers.add(std::move(part), before);
      part.clear();
    }
    ReadPart r;
    if (!readers.first(&r)) break;
    take(r);
  }
}

void lay_out_spread(ReadPart* r, const CodePage* page, AnswerSpread* spread) {
  for (SourceQuestion& q : r->held) {
    spread_answer(&q, spread);
    append_bank_text(q, page, &r->bank, &r->shown);
    r->questions.push_back(
        {r->shown.size(), r->bank.size(), q.line, q.answer, static_cast<int>(q.options.size())});
  }
  r->held.clear();
}

bool whole_source_errors(const std::string& path, SourceFormat format,
                         std::vector<Finding>* errors) {
  if (format != SourceFormat::kMoodleXml) return true;
  bool part_not_well_formed = std::any_of(errors->begin(), errors->end(), [](const Finding& m) {
    return m.message.starts_with(kNotWellFormed);
  });
  if (!part_not_well_formed) return true;
  std::vector<Finding> whole;
  std::string err;
  if (!moodle_xml_file_errors(path, &whole, &err)) {
    errors->push_back({0, err});
    return false;
  }
  if (!whole.empty()) *errors = std::move(whole);
  return true;
}

}  // namespace quizgate
