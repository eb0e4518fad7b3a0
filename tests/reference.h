// The file rules written out step by step, read by read, as plain as they are stated: the
// reference that the fast paths are compared with, in the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

inline bool build_positions(std::string_view bytes, std::int64_t kolvo,
                            std::vector<std::int64_t>* position) {
  Reader r{bytes};
  position->assign(2, 0);
  std::int64_t c = 0;
  for (std::int64_t n = 2; n <= kolvo; ++n) {
    do {
      c = c + 1;
      if (c > static_cast<std::int64_t>(bytes.size())) return false;
    } while (r.read_at(c) != kSeparator);
    position->push_back(c + 1);
  }
  return true;
}

// The start of every text the scan finds, as position[1..] would hold them for the largest
// kolvo the bank satisfies.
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

}  // namespace quizgate::reference
