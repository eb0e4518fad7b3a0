#include "question_bank.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quizgate {

namespace {

// The scan of build_positions goes through the bank in pieces of this size. A piece whose
// separators each count once and hold no wanted text start is only counted, in vector
// code; any other is walked separator by separator.
constexpr size_t kPiece = 16 * 1024;

// Visits the offsets c from 1 on at which read_at(c) is 177 (the scan's hits), in order,
// until `last` are found: a separator at s with m 13s directly before it (from offset 1 on)
// is hit at s - m .. s, any other separator once at s. next_wanted(h) is the first hit
// number after h that report needs; report(h, c) is called at least for those, with c
// the offset of hit h. Returns the hits found: fewer than last when the file ends first.
template <typename NextWanted, typename Report>
std::int64_t scan_hits(TextFile& g, std::int64_t last, NextWanted next_wanted, Report report) {
  CountPath path = best_count_path();
  std::int64_t hits = 0;
  std::int64_t run = 0;  // the 13s directly before the piece, from offset 1 on
  for (std::int64_t k = 1; hits < last;) {
    std::string_view block = g.view(k);
    if (block.empty()) return hits;
    for (size_t at = 0; at < block.size() && hits < last; at += kPiece) {
      std::string_view piece = block.substr(at, kPiece);
      const char* p = piece.data();
      size_t n = piece.size(), rest = 0;  // where the piece's last separator ends
      ByteCount seps = count_byte(piece, kSeparator, run > 0, path);
      if (!seps.after_cr && hits + seps.count < std::min(next_wanted(hits), last)) {
        hits += seps.count;
      } else {
        auto base = k + static_cast<std::int64_t>(at);
        for (const void* hit; hits < last && (hit = memchr(p + rest, kSeparator, n - rest));) {
          auto s = static_cast<size_t>(static_cast<const char*>(hit) - p);
          size_t from = s;
          while (from > rest && p[from - 1] == 13) --from;
          std::int64_t m = static_cast<std::int64_t>(s - from) + (from == 0 ? run : 0);
          auto c_end = base + static_cast<std::int64_t>(s);
          for (std::int64_t c = c_end - m; c <= c_end && hits < last; ++c) report(++hits, c);
          run = 0;
          rest = s + 1;
        }
      }
      // The 13s at the end of the piece, which a separator in the next may follow.
      size_t t = n;
      while (t > rest && p[t - 1] == 13) --t;
      run = t == 0 ? run + static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n - t);
    }
    k += static_cast<std::int64_t>(block.size());
  }
  return hits;
}

}  // namespace

bool build_positions(TextFile& g, std::int64_t question_count,
                     std::vector<std::int64_t>* position) {
  position->assign(2, 0);  // element 0 unused; question 1 starts at 0
  return scan_hits(
             g, question_count - 1, [](std::int64_t h) { return h + 1; },
             [&](std::int64_t, std::int64_t c) { position->push_back(c + 1); }) >=
         question_count - 1;
}

bool build_positions(TextFile& g, std::int64_t question_count,
                     std::span<const std::int64_t> questions, std::span<std::int64_t> starts) {
  // Question q from 2 on starts after hit q - 1 of the scan.
  std::vector<std::int64_t> wanted;
  for (std::int64_t q : questions)
    if (q >= 2 && q <= question_count) wanted.push_back(q - 1);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<std::int64_t> found(wanted.size(), -1);
  bool whole = question_count - 1 <=
               scan_hits(
                   g, question_count - 1,
                   [&](std::int64_t h) {
                     auto it = std::upper_bound(wanted.begin(), wanted.end(), h);
                     return it == wanted.end() ? std::numeric_limits<std::int64_t>::max() : *it;
                   },
                   [&](std::int64_t h, std::int64_t c) {
                     auto it = std::lower_bound(wanted.begin(), wanted.end(), h);
                     if (it != wanted.end() && *it == h)
                       found[static_cast<size_t>(it - wanted.begin())] = c + 1;
                   });
  for (size_t i = 0; i < questions.size() && i < starts.size(); ++i) {
    std::int64_t q = questions[i];
    auto it = std::lower_bound(wanted.begin(), wanted.end(), q - 1);
    starts[i] = q == 1 ? 0
                : it != wanted.end() && *it == q - 1
                    ? found[static_cast<size_t>(it - wanted.begin())]
                    : -1;
  }
  return whole;
}

std::int64_t count_texts(TextFile& g, std::int64_t limit) {
  // Each hit of the scan starts one more text.
  return 1 + scan_hits(
                 g, limit - 1,
                 [](std::int64_t) { return std::numeric_limits<std::int64_t>::max(); },
                 [](std::int64_t, std::int64_t) {});
}

namespace {

// The most bytes question_text takes in one piece: a bound on what its search for the end
// of a piece reads beyond it.
constexpr size_t kRunWindow = 256;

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
  // Most texts hold no 13 and no 26 and end in their separator inside the block read:
  // they show as they stand.
  std::string_view v = g.view(pos);
  const void* sep = v.empty() ? nullptr : memchr(v.data(), kSeparator, v.size());
  if (sep != nullptr) {
    std::string_view text =
        v.substr(0, static_cast<size_t>(static_cast<const char*>(sep) - v.data()));
    if (text.find('\r') == std::string_view::npos && text.find('\x1a') == std::string_view::npos)
      return std::string(text);
  }
  // Shows read_at(pos) for pos = start, start + 1, ... for as long as the byte read after
  // the last one shown is not the separator. Both reads are kept, so each byte of the file
  // is scanned a bounded number of times however many 13s stand together.
  std::string out;
  Scan shown = scan(g, pos);  // read_at(pos)
  int look = shown.value;
  Scan after{};  // the read_next that follows `shown`, once made
  bool have_after = false;
  while (look != kSeparator) {
    if (pos > shown.at) {  // pos is now shown.at + 1, where `after` started
      shown = have_after ? after : scan(g, pos);
      have_after = false;
    }
    if (shown.end) break;
    if (shown.at == pos && shown.value != kEof) {
      // From a byte read where it stands, the bytes after it that are none of 13, 26 and
      // the separator show as they stand, each the read after the last: they are taken
      // from the block whole, at most a window at a time, so that a long text costs a few
      // passes of memchr over its bytes and each byte is still read a bounded number of
      // times, however many 13s and 26s stand in the text.
      std::string_view run = g.view(pos).substr(0, kRunWindow);
      size_t n = run.size();
      for (unsigned char stop :
           {static_cast<unsigned char>(13), static_cast<unsigned char>(26), kSeparator}) {
        const void* at = memchr(run.data() + 1, stop, n - 1);
        if (at != nullptr) n = static_cast<size_t>(static_cast<const char*>(at) - run.data());
      }
      out.append(run.substr(0, n));
      pos += static_cast<std::int64_t>(n);
      shown = {pos - 1, static_cast<unsigned char>(run[n - 1]), false};
      after = scan(g, pos);
      have_after = true;
      look = after.value;
      continue;
    }
    if (shown.value != kEof) out.push_back(static_cast<char>(shown.value));
    ++pos;
    if (shown.value == kEof) {
      look = kEof;  // read_next stays at end of file until the next read_at
    } else {
      if (!have_after) {
        after = scan(g, shown.at + 1);
        have_after = true;
      }
      look = after.value;
    }
  }
  return out;
}

void escape_utf8_bank(std::string_view text, std::string* out) {
  // Most texts hold no byte 177 at all: they go whole, after one look at their bytes.
  for (const void* hit; (hit = memchr(text.data(), kSeparator, text.size())) != nullptr;) {
    auto n = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    out->append(text.substr(0, n)).append(kSeparatorEscape);
    text.remove_prefix(n + 1);
  }
  out->append(text);
}

void unescape_utf8_bank(std::string* text) {
  char* p = text->data();
  size_t n = text->size();
  const void* first = memchr(p, kSeparatorEscape[0], n);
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
