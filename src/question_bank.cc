#include "question_bank.h"

#include <algorithm>
#include <cstdio>

namespace quizgate {

bool build_positions(TextFile& g, std::int64_t kolvo, std::vector<std::int64_t>* position) {
  position->assign(2, 0);  // element 0 unused; question 1 starts at 0
  std::int64_t c = 0;
  // read_at(c) is 177 when only 13s stand between c and a separator. The first such c
  // after the last one found is the start of the 13s before the next separator, or the
  // offset after the last c when that lies inside them already.
  std::int64_t sep = -1, run_start = -1;
  for (std::int64_t n = 2; n <= kolvo; ++n) {
    if (sep < c + 1) {
      sep = g.find(kSeparator, c + 1);
      if (sep < 0) return false;
      run_start = sep;
      while (run_start > c + 1 && g.byte_at(run_start - 1) == 13) --run_start;
    }
    c = std::max(c + 1, run_start);
    position->push_back(c + 1);
  }
  return true;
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

std::vector<std::string> bank_findings(TextFile& g, std::int64_t kolvo) {
  std::vector<std::string> found;
  std::int64_t size = g.size(), texts = 1;
  std::int64_t ctrl_z = g.find(26, 0);
  for (std::int64_t k = 0; k < size;) {
    std::int64_t sep = g.find(kSeparator, k);
    std::int64_t end = sep < 0 ? size : sep;
    for (; ctrl_z >= 0 && ctrl_z < end; ctrl_z = g.find(26, ctrl_z + 1))
      found.push_back("question " + std::to_string(texts) + ", offset " + std::to_string(ctrl_z) +
                      ": a byte 26, read as end of file");
    // The first control byte of the text: quizgate shows it as a stand-in, not as the
    // command to the terminal it would be.
    std::string text = g.bytes(k, end - k);
    auto control = std::find_if(text.begin(), text.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return (b < 0x20 && b != 9 && b != 10 && b != 13 && b != 26) || b == 0x7f;
    });
    if (control != text.end()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(*control));
      found.push_back("question " + std::to_string(texts) + ", offset " +
                      std::to_string(k + (control - text.begin())) + ": a control byte " + hex +
                      ", which quizgate shows as a stand-in; a terminal would obey it");
    }
    if (sep < 0) break;
    if (sep == 0)
      found.push_back(
          "offset 0: a separator at the very start is not counted; the text after it "
          "belongs to no question");
    else if (g.byte_at(sep - 1) == 13)
      found.push_back("question " + std::to_string(texts) + ", offset " + std::to_string(sep - 1) +
                      ": a 13 just before a separator makes it count twice");
    if (sep > 0) ++texts;
    k = sep + 1;
  }
  std::vector<std::int64_t> position;
  if (!build_positions(g, kolvo, &position))
    found.push_back("fewer texts than the key's " + std::to_string(kolvo) +
                    " entries; the program reports a database error");
  else if (build_positions(g, kolvo + 2, &position))  // a separator after the last text's
    found.push_back("more texts than the key's " + std::to_string(kolvo) +
                    " entries; were the bank and the key made by different builds?");
  return found;
}

}  // namespace quizgate
