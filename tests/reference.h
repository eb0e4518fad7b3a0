// The file rules written out step by step, read by read, as plain as they are stated: the
// reference that the fast paths are compared with, in the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "finding.h"
#include "question_bank.h"

namespace quizgate::reference {

// read_at and read_next over bytes in memory.
struct Reader {
  std::string_view bytes;
  std::int64_t next = 0;
  bool at_eof = false;

  int read_at(std::int64_t k) {
    at_eof = false;
    next = k;
    return read_next();
  }
  int read_next() {
    if (at_eof) return -1;
    for (std::int64_t k = next;; ++k) {
      if (k >= static_cast<std::int64_t>(bytes.size())) break;
      auto c = static_cast<unsigned char>(bytes[static_cast<size_t>(k)]);
      if (c == 13) continue;
      if (c == 26) break;
      next = k + 1;
      return c;
    }
    at_eof = true;
    return -1;
  }
  // Whether read_at(k) would stop at the physical end.
  bool end_from(std::int64_t k) const {
    for (; k < static_cast<std::int64_t>(bytes.size()); ++k)
      if (bytes[static_cast<size_t>(k)] != 13) return false;
    return true;
  }
};

inline std::int64_t count_entries(std::string_view bytes) {
  Reader r{bytes};
  r.read_next();
  std::int64_t k = 1;
  while (r.read_at(k) != -1) ++k;
  return k;
}

inline bool build_positions(std::string_view bytes, std::int64_t question_count,
                            std::vector<std::int64_t>* position) {
  Reader r{bytes};
  position->assign(2, 0);
  std::int64_t c = 0;
  for (std::int64_t n = 2; n <= question_count; ++n) {
    do {
      c = c + 1;
      if (c > static_cast<std::int64_t>(bytes.size())) return false;
    } while (r.read_at(c) != kSeparator);
    position->push_back(c + 1);
  }
  return true;
}

// The start of every text the scan finds, as position[1..] would hold them for the largest
// question_count the bank satisfies.
inline std::vector<std::int64_t> texts(std::string_view bytes) {
  Reader r{bytes};
  std::vector<std::int64_t> starts = {0};
  for (std::int64_t c = 1; c <= static_cast<std::int64_t>(bytes.size()); ++c)
    if (r.read_at(c) == kSeparator) starts.push_back(c + 1);
  return starts;
}

// What show_question puts on the screen, stopping at the physical end of the file and
// showing nothing for a 26.
inline std::string question_text(std::string_view bytes, std::int64_t pos) {
  Reader r{bytes};
  std::string out;
  int look = r.read_at(pos);
  while (look != kSeparator) {
    if (r.end_from(pos)) break;
    int c = r.read_at(pos);
    if (c != -1) out.push_back(static_cast<char>(c));
    pos = pos + 1;
    look = r.read_next();
  }
  return out;
}

// A UTF-8 bank's text as it reads: from the start, a 0xFF followed by 0x31 is one byte
// 177, and any other byte is itself.
inline std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool pair = text[i] == '\xff' && i + 1 < text.size() && text[i + 1] == '\x31';
    out.push_back(pair ? static_cast<char>(kSeparator) : text[i]);
    if (pair) ++i;
  }
  return out;
}

// The messages of findings, to hold beside those below.
inline std::vector<std::string> messages(const std::vector<Finding>& found) {
  std::vector<std::string> out;
  for (const Finding& f : found) out.push_back(f.message);
  return out;
}

// What check reports of a bank, text by text from the start, as plainly as it is stated.
inline std::vector<std::string> bank_findings(std::string_view bytes, std::int64_t question_count) {
  std::vector<std::string> found;
  auto size = static_cast<std::int64_t>(bytes.size());
  auto at = [&](std::int64_t k) {
    return static_cast<unsigned char>(bytes[static_cast<size_t>(k)]);
  };
  std::int64_t texts = 1;
  for (std::int64_t k = 0; k < size;) {
    std::int64_t sep = k;
    while (sep < size && at(sep) != kSeparator) ++sep;
    std::string where = "question " + std::to_string(texts) + ", offset ";
    for (std::int64_t i = k; i < sep; ++i)
      if (at(i) == 26)
        found.push_back(where + std::to_string(i) + ": a byte 26, read as end of file");
    for (std::int64_t i = k; i < sep; ++i) {
      unsigned char b = at(i);
      if ((b < 0x20 && b != 9 && b != 10 && b != 13 && b != 26) || b == 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", b);
        found.push_back(where + std::to_string(i) + ": a control byte " + hex +
                        ", which quizgate shows as a stand-in; a terminal would obey it");
        break;
      }
    }
    if (sep == size) break;
    if (sep == 0)
      found.push_back(
          "offset 0: a separator at the very start is not counted; the text after it "
          "belongs to no question");
    else if (at(sep - 1) == 13)
      found.push_back(where + std::to_string(sep - 1) +
                      ": a 13 just before a separator makes it count twice");
    if (sep > 0) ++texts;
    k = sep + 1;
  }
  std::vector<std::int64_t> position;
  if (!build_positions(bytes, question_count, &position))
    found.push_back("fewer texts than the key's " + std::to_string(question_count) +
                    " entries; the program reports a database error");
  else if (build_positions(bytes, question_count + 2, &position))
    found.push_back("more texts than the key's " + std::to_string(question_count) +
                    " entries; were the bank and the key made by different builds?");
  return found;
}

}  // namespace quizgate::reference
