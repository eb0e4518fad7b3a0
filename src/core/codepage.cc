#include "codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "text.h"

namespace quizgate {
namespace {

// Converts one byte; true with its characters, false when the code page has no character
// there. *incomplete is set when the byte is the start of a longer sequence: the code page
// is not single-byte.
bool convert_byte(iconv_t cd, unsigned char b, std::string* out, bool* incomplete) {
  char in[1] = {static_cast<char>(b)};
  char buf[16];
  char* ip = in;
  size_t il = 1;
  char* op = buf;
  size_t ol = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  *incomplete = r == static_cast<size_t>(-1) && errno == EINVAL;
  if (r == static_cast<size_t>(-1)) return false;
  // Flush any shift state, as a stateful encoding would need.
  iconv(cd, nullptr, nullptr, &op, &ol);
  out->assign(buf, static_cast<size_t>(op - buf));
  return true;
}

}  // namespace

bool make_code_page(const std::string& name, const std::string& target, CodePage* cp,
                    std::string* err) {
  iconv_t cd = iconv_open(target.c_str(), name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (err) *err = "code page '" + name + "' is not one iconv knows";
    return false;
  }
  CodePage result;
  result.name = name;
  result.target_utf8 = target == "UTF-8" || target == "utf8" || target == "UTF8";
  int defined = 0;
  for (int b = 0; b < 256; ++b) {
    std::string s;
    bool incomplete = false;
    if (convert_byte(cd, static_cast<unsigned char>(b), &s, &incomplete) && !s.empty()) {
      result.out[static_cast<size_t>(b)] = s;
      result.in.emplace(s, b);
      ++defined;
    } else if (incomplete) {
      iconv_close(cd);
      if (err) *err = "code page '" + name + "' is not a single-byte code page";
      return false;
    } else {
      result.out[static_cast<size_t>(b)].assign(1, '?');
    }
  }
  iconv_close(cd);
  if (defined < 128) {
    if (err) *err = "code page '" + name + "' is not a single-byte code page";
    return false;
  }
  *cp = std::move(result);
  return true;
}

std::string terminal_codeset() {
  // The C and POSIX locales, and a locale that is not generated, say ASCII, which no terminal
  // of today is: a login without LANG is taken as UTF-8, as the instructor's tool shows it.
  const char* cs = nl_langinfo(CODESET);
  std::string codeset = cs && *cs ? cs : "ANSI_X3.4-1968";
  return codeset == "ANSI_X3.4-1968" ? "UTF-8" : codeset;
}

size_t char_length(const CodePage& cp, unsigned char lead) {
  if (!cp.target_utf8 || lead < 0xc0) return 1;
  return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
}

bool encode(std::string_view text, const CodePage& cp, std::string* out, std::string* missing) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    size_t n = cp.target_utf8 ? utf8_length(text, i) : 1;
    if (n == 0) {
      missing->clear();
      return false;
    }
    std::string ch(text.substr(i, n));
    auto it = cp.in.find(ch);
    if (it == cp.in.end()) {
      *missing = ch;
      return false;
    }
    out->push_back(static_cast<char>(it->second));
    i += n;
  }
  return true;
}

std::string decode(std::string_view bytes, const CodePage& cp) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) out += cp.out[static_cast<unsigned char>(c)];
  return out;
}

std::int64_t first_undefined_byte(std::string_view bytes, const CodePage& cp) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (cp.out[b] == "?" && b != '?') return static_cast<std::int64_t>(i);
  }
  return -1;
}

namespace {

using ByteCounts = std::array<long, 256>;

ByteCounts count_bytes(std::string_view bytes) {
  ByteCounts count{};
  for (char c : bytes) ++count[static_cast<unsigned char>(c)];
  return count;
}

// Whether w reads as part of a text's words: a letter, or the marks that open a question and
// quote in Spanish, French and Russian texts, which a bank holds as often as its letters.
bool wordlike(wchar_t w) {
  return iswalpha(static_cast<wint_t>(w)) || w == L'\u00bf' || w == L'\u00a1' || w == L'\u00ab' ||
         w == L'\u00bb';
}

// Whether nine in ten of the counted bytes above 127, skip excepted, are letters in cp (a
// UTF-8 target), or wordlike. Letters are judged by C.UTF-8 whatever the caller's locale,
// which may be C.
bool mostly_letters(const ByteCounts& count, const CodePage& cp, int skip) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t was = utf8 ? uselocale(utf8) : static_cast<locale_t>(nullptr);
  long high = 0, letters = 0;
  for (int b = 128; b < 256; ++b) {
    if (b == skip || count[static_cast<size_t>(b)] == 0) continue;
    high += count[static_cast<size_t>(b)];
    wchar_t w;
    mbstate_t st{};
    const std::string& ch = cp.out[static_cast<size_t>(b)];
    if (mbrtowc(&w, ch.data(), ch.size(), &st) == ch.size() && wordlike(w))
      letters += count[static_cast<size_t>(b)];
  }
  if (utf8) {
    uselocale(was);
    freelocale(utf8);
  }
  return letters * 10 >= high * 9;
}

}  // namespace

bool reads_as_letters(std::string_view bytes, const CodePage& cp, int skip) {
  return mostly_letters(count_bytes(bytes), cp, skip);
}

std::vector<std::string> likely_code_pages(std::string_view bytes, int skip) {
  // How often each byte occurs decides; the bytes themselves are read once.
  ByteCounts count = count_bytes(bytes);
  long high = 0;
  for (int b = 128; b < 256; ++b)
    if (b != skip) high += count[static_cast<size_t>(b)];
  std::vector<std::string> names;
  if (high == 0) return names;
  for (const char* name :
       {"CP866", "CP1251", "KOI8-R", "ISO-8859-5", "CP437", "CP850", "CP852", "CP737", "CP1252"}) {
    CodePage cp;
    if (make_code_page(name, "UTF-8", &cp, nullptr) && mostly_letters(count, cp, skip))
      names.emplace_back(name);
  }
  return names;
}

}  // namespace quizgate
