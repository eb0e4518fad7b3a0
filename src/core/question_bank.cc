#include "question_bank.h"

#include <algorithm>
#include <cstring>

namespace quizgate {

namespace {

// Calls hit(h, c) for h = 1, 2, ... with the offsets c from 1 on at which read_at(c) is 177,
// in order, until `last` are found; returns how many were found, fewer than last when the
// file ends first. read_at(c) skips the 13s at c and after it, so it is 177 at a separator
// and at each of the 13s that stand directly before one: a separator with m 13s before it
// is found m + 1 times.
template <typename Hit>
std::int64_t each_separator(TextFile& g, std::int64_t last, Hit hit) {
  std::int64_t found = 0;
  for (std::int64_t s = 1; found < last; ++s) {
    s = g.find(kSeparator, s);
    if (s < 0) break;
    std::int64_t c = s;
    while (c > 1 && g.byte_at(c - 1) == 13) --c;
    for (; c <= s && found < last; ++c) hit(++found, c);
  }
  return found;
}

}  // namespace

bool build_positions(TextFile& g, std::int64_t question_count,
                     std::vector<std::int64_t>* position) {
  position->assign(2, 0);  // element 0 unused; question 1 starts at 0
  // Question n from 2 on starts just after the (n - 1)th offset found.
  std::int64_t found = each_separator(
      g, question_count - 1, [&](std::int64_t, std::int64_t c) { position->push_back(c + 1); });
  return found >= question_count - 1;
}

bool build_positions(TextFile& g, std::int64_t question_count,
                     std::span<const std::int64_t> questions, std::span<std::int64_t> starts) {
  std::size_t n = std::min(questions.size(), starts.size());
  for (std::size_t i = 0; i < n; ++i) starts[i] = questions[i] == 1 ? 0 : -1;
  std::int64_t found = each_separator(g, question_count - 1, [&](std::int64_t h, std::int64_t c) {
    for (std::size_t i = 0; i < n; ++i)
      if (questions[i] == h + 1) starts[i] = c + 1;
  });
  return found >= question_count - 1;
}

std::int64_t count_texts(TextFile& g, std::int64_t limit) {
  return 1 + each_separator(g, limit - 1, [](std::int64_t, std::int64_t) {});
}

namespace {

// The first byte at or after k that is not 13, as read_at finds it, and its offset.
struct Scan {
  std::int64_t at;  // where the scan stopped
  int value;        // the byte there, or kEof for a 26 or the end
  bool end;         // stopped at the physical end
};

Scan scan(TextFile& g, std::int64_t k) {
  for (;; ++k) {
    int c = g.byte_at(k);
    if (c == 13) continue;
    if (c == kEof) return {k, kEof, true};
    if (c == 26) return {k, kEof, false};
    return {k, c, false};
  }
}

}  // namespace

std::string question_text(TextFile& g, std::int64_t pos) {
  // The text is shown as read_at(pos) for pos = start, start + 1, ..., for as long as the
  // read after the byte shown (read_next) is not a separator. Every pos from one byte on
  // to the next byte that is not 13 reads as that byte, so each such byte is read once and
  // shown once for each of those pos.
  std::string out;
  Scan shown = scan(g, pos);                  // read_at(pos)
  if (shown.value == kSeparator) return out;  // an empty text
  while (!shown.end) {
    Scan after = scan(g, shown.at + 1);  // read_next() after it
    // A 26 reads as end of file and shows nothing; the reads go on after it.
    if (shown.value != kEof) {
      bool last = after.value == kSeparator;
      out.append(last ? 1 : static_cast<std::size_t>(shown.at - pos + 1),
                 static_cast<char>(shown.value));
      if (last) break;
    }
    pos = shown.at + 1;
    shown = after;
  }
  return out;
}

void escape_utf8_bank(std::string_view text, std::string* out) {
  // Most texts hold no byte 177 at all: they go whole, after one look at their bytes.
  for (const void* hit; (hit = std::memchr(text.data(), kSeparator, text.size())) != nullptr;) {
    auto n = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    out->append(text.substr(0, n)).append(kSeparatorEscape);
    text.remove_prefix(n + 1);
  }
  out->append(text);
}

void unescape_utf8_bank(std::string* text) {
  char* p = text->data();
  size_t n = text->size();
  const void* first = std::memchr(p, kSeparatorEscape[0], n);
  if (first == nullptr) return;
  // The bytes before the first 0xFF stay where they are; from there on each pair becomes
  // one byte, so the text only shrinks.
  size_t to = static_cast<size_t>(static_cast<const char*>(first) - p);
  for (size_t from = to; from < n; ++from) {
    if (p[from] == kSeparatorEscape[0] && from + 1 < n && p[from + 1] == kSeparatorEscape[1]) {
      p[to++] = static_cast<char>(kSeparator);
      ++from;
    } else {
      p[to++] = p[from];
    }
  }
  text->resize(to);
}

std::int64_t first_long_text(TextFile& g, const std::vector<std::int64_t>& position) {
  if (position.size() < 2) return 0;
  auto last = static_cast<std::int64_t>(position.size()) - 1;
  // A text ends at its separator, one byte before the next text starts.
  for (std::int64_t q = 1; q < last; ++q)
    if (position[static_cast<size_t>(q + 1)] - 1 - position[static_cast<size_t>(q)] > kMaxTextBytes)
      return q;
  std::int64_t from = position[static_cast<size_t>(last)];
  std::int64_t end = g.find(kSeparator, from);
  if (end < 0) end = g.size();
  return end - from > kMaxTextBytes ? last : 0;
}

}  // namespace quizgate
