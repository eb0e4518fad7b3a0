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

}  // namespace quizgate

namespace quizgate {

std::vector<std::string> bank_findings(TextFile& g, std::int64_t question_count) {
  std::vector<std::string> found;
  std::int64_t size = g.size(), texts = 1;
  std::int64_t ctrl_z = g.find(26, 0);
  auto is_control = [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != 9 && b != 10 && b != 13 && b != 26) || b == 0x7f;
  };
  for (std::int64_t k = 0; k < size;) {
    // The text from k to its separator, in the block read where it ends there.
    std::string_view v = g.view(k);
    const void* hit = v.empty() ? nullptr : memchr(v.data(), kSeparator, v.size());
    std::int64_t sep, control = -1;
    bool cr_before = false;
    if (hit != nullptr) {
      auto n = static_cast<size_t>(static_cast<const char*>(hit) - v.data());
      sep = k + static_cast<std::int64_t>(n);
      std::string_view text = v.substr(0, n);
      auto c = std::find_if(text.begin(), text.end(), is_control);
      if (c != text.end()) control = k + (c - text.begin());
      cr_before = n > 0 ? text.back() == 13 : g.byte_at(sep - 1) == 13;
    } else {
      sep = g.find(kSeparator, k);
      std::int64_t end = sep < 0 ? size : sep;
      std::string text = g.bytes(k, end - k);
      auto c = std::find_if(text.begin(), text.end(), is_control);
      if (c != text.end()) control = k + (c - text.begin());
      cr_before = sep > 0 && g.byte_at(sep - 1) == 13;
    }
    std::int64_t end = sep < 0 ? size : sep;
    for (; ctrl_z >= 0 && ctrl_z < end; ctrl_z = g.find(26, ctrl_z + 1))
      found.push_back("question " + std::to_string(texts) + ", offset " + std::to_string(ctrl_z) +
                      ": a byte 26, read as end of file");
    // The first control byte of the text: quizgate shows it as a stand-in, not as the
    // command to the terminal it would be.
    if (control >= 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(g.byte_at(control)));
      found.push_back("question " + std::to_string(texts) + ", offset " + std::to_string(control) +
                      ": a control byte " + hex +
                      ", which quizgate shows as a stand-in; a terminal would obey it");
    }
    if (sep < 0) break;
    if (sep == 0)
      found.push_back(
          "offset 0: a separator at the very start is not counted; the text after it "
          "belongs to no question");
    else if (cr_before)
      found.push_back("question " + std::to_string(texts) + ", offset " + std::to_string(sep - 1) +
                      ": a 13 just before a separator makes it count twice");
    if (sep > 0) ++texts;
    k = sep + 1;
  }
  // One scan tells both: fewer texts than question_count, or at least two more (a separator after
  // the last text's own).
  std::int64_t counted = count_texts(g, question_count + 2);
  if (counted < question_count)
    found.push_back("fewer texts than the key's " + std::to_string(question_count) +
                    " entries; the program reports a database error");
  else if (counted >= question_count + 2)
    found.push_back("more texts than the key's " + std::to_string(question_count) +
                    " entries; were the bank and the key made by different builds?");
  return found;
}

}  // namespace quizgate
