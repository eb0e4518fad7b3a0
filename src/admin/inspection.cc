#include "inspection.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "answer_key.h"
#include "bank_layout.h"
#include "screens.h"
#include "selection.h"
#include "tex_math.h"

namespace quizgate {
namespace {

// The filter: blocks of 512 bits, six bits a text, all in one block, so that a text costs
// one cache miss, and hardly a text is marked twice by chance while there are at most 8
// texts a block (beyond, and beyond the largest filter, the second look merely has more
// to look at).
constexpr size_t kMaxBlocks = size_t{1} << 18;  // 16 MiB
constexpr size_t kHuge = size_t{2} << 20;       // a large page

}  // namespace

std::string percent(std::int64_t part, std::int64_t whole) {
  return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

// A line takes one row for each kScreenColumns characters or part of them, and at least
// one, and a character takes at least a byte, so the rows are at most the lines plus the
// bytes over kScreenColumns.
TestInspection::RowBound::RowBound(std::string_view empty_screen)
    : lines(1 + static_cast<size_t>(std::count(empty_screen.begin(), empty_screen.end(), '\n'))),
      bytes(empty_screen.size()) {}

bool TestInspection::RowBound::fits(size_t text_line_ends, size_t text_bytes) const {
  return (lines + text_line_ends) * kScreenColumns + bytes + text_bytes <=
         static_cast<size_t>(kScreenRows) * kScreenColumns;
}

TestInspection::TestInspection(std::int64_t questions)
    : texts_(screen_texts("", "")),
      asked_(question_screen(texts_, kTestLength, "")),
      reviewed_(review_screen(texts_, kTestLength, "", '4', '4')) {
  // Eight bytes a question, in a power of two of blocks up to kMaxBlocks.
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

TestInspection::~TestInspection() {
  if (map_ != nullptr)
    munmap(map_, mapped_);
  else
    std::free(filter_);
}

void TestInspection::add(std::int64_t number, int line, std::string_view shown, int answer,
                         const Report& report) {
  ++questions_;
  if (answer >= 0 && answer < 4) ++letters_[static_cast<size_t>(answer)];
  auto options = static_cast<size_t>(bank_text_options(shown));
  for (size_t k = 0; k < options; ++k) shares_[k] += static_cast<std::int64_t>(60 / options);
  // Each screen is the text between a heading and a prompt of their own.
  auto ends = static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n'));
  for (bool asked : {true, false}) {
    if ((asked ? asked_ : reviewed_).fits(ends, shown.size())) continue;
    int rows = rows_on_screen(asked ? question_screen(texts_, kTestLength, shown)
                                    : review_screen(texts_, kTestLength, shown, '4', '4'));
    if (rows > kScreenRows)
      report(number, line,
             std::string("its ") + (asked ? "question" : "review") + " screen takes " +
                 std::to_string(rows) + " rows; on an 80x25 screen the top " +
                 std::to_string(rows - kScreenRows) + " scroll away");
  }
  if (has_tex_math(shown))
    report(number, line,
           "it shows a TeX formula as its source, which uses what a text screen cannot show; "
           "write the formula as plain text");
  // The filter's block is asked for now and marked some questions later, by when it has
  // come in from memory.
  Candidate& slot = pending_[static_cast<size_t>(questions_) % pending_.size()];
  mark(slot);
  slot = {number, line, std::hash<std::string_view>{}(shown)};
  __builtin_prefetch(block(slot.hash));
}

void TestInspection::find_repeats(const EachText& each,
                                  const std::function<std::string(std::int64_t)>& text_at,
                                  const Report& report) {
  for (size_t i = 1; i <= pending_.size(); ++i)  // oldest first
    mark(pending_[(static_cast<size_t>(questions_) + i) % pending_.size()]);
  if (maybe_.empty()) return;
  std::sort(maybe_.begin(), maybe_.end(),
            [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
  std::unordered_set<std::uint64_t> hashes;
  for (const Candidate& c : maybe_) hashes.insert(c.hash);
  // Of each hash a candidate has, the distinct texts in turn: their number and offset.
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

std::string TestInspection::spread(const std::function<void(const std::string&)>& report) const {
  std::string s;
  for (size_t k = 0; k < 4; ++k) {
    char letter = answer_letter(static_cast<int>(k));
    s += (k ? ", " : "") + std::string(1, letter) + " " + percent(letters_[k], questions_);
    // 15 points above the share: for four options everywhere, more than 40%.
    if (questions_ > 0 && letters_[k] * 60 > shares_[k] + 9 * questions_)
      report(std::to_string(letters_[k]) + " of the " + std::to_string(questions_) +
             " right answers (" + percent(letters_[k], questions_) + ") are " + letter +
             ": a student who always answers " + letter + " does well; build with --spread");
  }
  return s;
}

std::uint64_t* TestInspection::block(std::uint64_t hash) const {
  return filter_ + ((hash >> 46) & (blocks_ - 1)) * 8;
}

// Marks a pending text's bits; it is a candidate when all of them were marked before.
void TestInspection::mark(Candidate& c) {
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

}  // namespace quizgate
