#include "text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quizgate {

size_t utf8_decode(std::string_view s, size_t i, std::uint32_t* cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t n;
  std::uint32_t code;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    code = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    code = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    code = code << 6 | (b(i + k) & 0x3f);
  }
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10ffff)) ||
      (code >= 0xd800 && code <= 0xdfff))
    return 0;
  *cp = code;
  return n;
}

size_t utf8_length(std::string_view s, size_t i) {
  std::uint32_t cp;
  return utf8_decode(s, i, &cp);
}

std::int64_t first_invalid_utf8(std::string_view s, int skip) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) == skip) {
      ++i;
      continue;
    }
    size_t n = utf8_length(s, i);
    if (n == 0) return static_cast<std::int64_t>(i);
    i += n;
  }
  return -1;
}

std::string shown(std::string_view text) {
  // Most names are printable ASCII through and through, and stay as they are.
  auto printable = [](char c) { return c >= 0x20 && c < 0x7f; };
  size_t plain = 0;
  while (plain < text.size() && printable(text[plain])) ++plain;
  if (plain == text.size()) return std::string(text);
  std::string out(text.substr(0, plain));
  out.reserve(text.size());
  for (size_t i = plain; i < text.size();) {
    std::uint32_t cp = 0;
    size_t n = utf8_decode(text, i, &cp);
    bool control = cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f);
    bool bidi = (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
    if (n == 0 || control || bidi)
      out += '?';
    else
      out.append(text.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  return out;
}

size_t columns(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_right(s);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

void trim_blank_lines(std::vector<std::string>* lines) {
  while (!lines->empty() && lines->back().empty()) lines->pop_back();
}

std::string collapse_blanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool blank = false;
  for (char c : trim(s)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char c) {
  std::vector<std::string_view> out;
  for_each_part(s, c, [&](std::string_view part) { out.push_back(part); });
  return out;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    std::string_view t = trim(l);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

const char* count_word(size_t n) {
  static const char* const kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                       "six", "seven", "eight", "nine",  "ten"};
  return n < std::size(kWords) ? kWords[n] : "too many";
}

std::string error_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

}  // namespace quizgate
