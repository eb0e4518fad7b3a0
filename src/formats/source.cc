#include "source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "aiken.h"
#include "answer_key.h"
#include "bank_characters.h"
#include "codepage.h"
#include "console.h"
#include "gift.h"
#include "moodle_xml.h"
#include "question_bank.h"
#include "question_kinds.h"
#include "selection.h"
#include "source_lines.h"
#include "text.h"

namespace quizgate {

// The match is on the exact lower-case ending, and any other path, one without an ending included,
// is taken as Aiken.
SourceFormat source_format(std::string_view path) {
  auto ends_in = [path](std::string_view end) {
    return path.size() >= end.size() && path.substr(path.size() - end.size()) == end;
  };
  if (ends_in(".gift")) return SourceFormat::kGift;
  if (ends_in(".xml")) return SourceFormat::kMoodleXml;
  return SourceFormat::kAiken;
}

namespace {

constexpr std::string_view kNotUtf8 = "not valid UTF-8";

// What a bank cannot hold of one field (a text line or an option) of a question.
void check_field(const std::string& field, int line, const CodePage* cp,
                 std::vector<Finding>* errors) {
  // Most fields are plain printable ASCII and tabs, which a bank without a code page holds
  // as they are: one look at each byte finds them.
  unsigned high = 0, other = 0;  // bytes from 128 on; bytes other than those and tabs
  for (char c : field) {
    auto b = static_cast<unsigned char>(c);
    high |= b >> 7;
    other |= static_cast<unsigned>(b - 0x20u >= 0x5fu) & static_cast<unsigned>(b != '\t');
  }
  bool ascii = high == 0;
  if (other == 0 && cp == nullptr) return;
  if (!ascii && first_invalid_utf8(field) >= 0)
    return errors->push_back({line, std::string(kNotUtf8)});
  if (field.find('\x1a') != std::string::npos)
    return errors->push_back(
        {line, "a byte 26 (Ctrl-Z), which the program reads as the end of the file"});
  for (size_t i = 0; i < field.size(); i += ascii ? 1 : utf8_length(field, i)) {
    auto b = static_cast<unsigned char>(field[i]);
    // C0 and C1 controls and DEL: a terminal would obey them, not show them.
    bool c1 = b == 0xc2 && i + 1 < field.size() && static_cast<unsigned char>(field[i + 1]) < 0xa0;
    if ((b < 0x20 && b != '\t') || b == 0x7f || c1) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X",
                    c1 ? static_cast<unsigned char>(field[i + 1]) : static_cast<unsigned>(b));
      return errors->push_back({line, std::string("a control character (") + code +
                                          ") that the terminal would obey instead of showing; "
                                          "only tabs and line ends are taken"});
    }
  }
  // A UTF-8 bank holds every character: the byte 177 inside one is written escaped.
  if (cp == nullptr) return;
  std::string bytes, missing;
  if (!encode(field, *cp, &bytes, &missing))
    return errors->push_back({line, "\"" + missing + "\" has no byte in code page " + cp->name +
                                        "; " + std::string(kCodePageMend)});
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b == kSeparator)
      return errors->push_back({line, "\"" + cp->out[b] + "\" is the byte 177 (0xB1) in " +
                                          cp->name +
                                          ", which the bank uses to separate questions"});
    if (b == 26 || b == 13)
      return errors->push_back(
          {line, "\"" + cp->out[b] + "\" is a byte the program cannot read back"});
  }
}

}  // namespace

// Adds a finding for whatever rules a question out and returns true if it added none. A last_line
// of 0 turns off the check of the number of questions; otherwise that check runs only if errors is
// wholly empty, earlier callers' findings included.
bool validate_questions(const std::vector<SourceQuestion>& questions, const CodePage* cp,
                        const char* option_word, int last_line, std::vector<Finding>* errors) {
  size_t before = errors->size();
  for (const SourceQuestion& q : questions) {
    // Falls back to the question's own line when a reader gave no line, or 0, for this entry.
    auto line_of = [&](const std::vector<int>& lines, size_t i) {
      return i < lines.size() && lines[i] > 0 ? lines[i] : q.line;
    };
    // Marks where this question's findings start, so that its name is put before those alone.
    size_t first = errors->size();
    size_t n = q.options.size();
    // The number of options is judged only when there is exactly one right answer, so a question
    // with neither gets one finding, not two.
    if (q.right_answers != 1) {
      errors->push_back(
          {q.line, q.right_answers == 0
                       ? std::string("no right answer; a question has one")
                       : std::to_string(q.right_answers) + " right answers; a question has one"});
    } else if (n < 2 || n > 4) {
      // Too many: where the first one too many stands; too few: where the options end.
      int line = n > 4 ? line_of(q.option_lines, 4) : (q.end_line > 0 ? q.end_line : q.line);
      // With five options the finding stands at the fifth, index 4; with one, at the question's
      // end line if known.
      errors->push_back({line, std::string(count_word(n)) + " " + option_word +
                                   (n == 1 ? "" : "s") + "; a question has two to four"});
    }
    for (size_t i = 0; i < q.text.size(); ++i) {
      check_field(q.text[i], line_of(q.text_lines, i), cp, errors);
      if (looks_like_a_label(q.text[i]))
        errors->push_back({line_of(q.text_lines, i),
                           "a line of the question reads like an option or answer line (\"" +
                               q.text[i] +
                               "\"); the test could not be exported and built again: reword it"});
    }
    for (size_t k = 0; k < n; ++k)
      check_field(q.options[k], line_of(q.option_lines, k), cp, errors);
    if (!q.name.empty())
      for (size_t i = first; i < errors->size(); ++i) (*errors)[i].message.insert(0, q.name + ": ");
  }
  // The count only matters once every question could be taken.
  if (last_line > 0 && errors->empty() && questions.size() < static_cast<size_t>(kTestLength))
    errors->push_back(
        too_few_questions(static_cast<std::int64_t>(questions.size()), {}, last_line));
  return errors->size() == before;
}

bool decode_source(std::string_view bytes, const CodePage& cp, int before, std::string* out,
                   Finding* refusal) {
  std::int64_t bad = first_undefined_byte(bytes, cp);
  if (bad >= 0) {
    // Its line is one after the line ends before it (CR LF, CR or LF, as readers count them).
    int line = before + 1;
    for (size_t i = 0; i < static_cast<size_t>(bad); ++i)
      if (bytes[i] == '\n' || (bytes[i] == '\r' && bytes[i + 1] != '\n')) ++line;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(bytes[bad]));
    *refusal = {line, std::string("the byte ") + byte + " is no character of " + cp.name +
                          "; is the file in another code page?"};
    return false;
  }
  *out = decode(bytes, cp);
  return true;
}

bool needs_encoding_advice(const std::vector<Finding>& findings, size_t from) {
  for (size_t i = from; i < findings.size(); ++i)
    if (findings[i].message.ends_with(kNotUtf8)) return true;
  return false;
}

namespace {

// Whether a character of a code page is one a text's words are made of: a letter of the Latin,
// Greek or Cyrillic scripts, or the signs that open a Spanish question or a quote.
bool word_character(std::string_view ch) {
  std::uint32_t c = 0;
  if (utf8_decode(ch, 0, &c) == 0) return false;
  if (c == 0xbf || c == 0xa1 || c == 0xab || c == 0xbb || c == 0xaa || c == 0xba) return true;
  return (c >= 0xc0 && c <= 0x24f && c != 0xd7 && c != 0xf7) || (c >= 0x386 && c <= 0x3ff) ||
         (c >= 0x400 && c <= 0x4ff);
}

// The common single-byte code pages of Western, Central European, Cyrillic and Greek labs in
// which nine in ten of the bytes above 127 read as word_characters, in that order.
std::vector<CodePage> word_code_pages(std::string_view bytes) {
  std::array<std::int64_t, 256> count{};
  for (char c : bytes) ++count[static_cast<unsigned char>(c)];
  std::vector<CodePage> pages;
  for (const char* name : {"CP1252", "CP850", "CP437", "CP1250", "CP852", "CP1251", "KOI8-R",
                           "CP866", "CP1253", "CP737"}) {
    CodePage cp;
    if (!make_code_page(name, "UTF-8", &cp, nullptr)) continue;
    std::int64_t high = 0, words = 0;
    for (size_t b = 128; b < 256; ++b) {
      high += count[b];
      if (word_character(cp.out[b])) words += count[b];
    }
    if (high > 0 && words * 10 >= high * 9) pages.push_back(std::move(cp));
  }
  return pages;
}

}  // namespace

Finding encoding_advice(std::string_view bytes) {
  std::int64_t bad = first_invalid_utf8(bytes);
  std::vector<CodePage> pages = word_code_pages(bytes);
  if (bad < 0 || pages.empty())
    return {0,
            "the file is not UTF-8, and its bytes read as letters in none of the common code "
            "pages: save it as UTF-8"};
  // The word around the first byte that is not UTF-8: letters and bytes above 127.
  auto in_word = [&](size_t i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    return b >= 0x80 || std::isalnum(b) != 0;
  };
  auto from = static_cast<size_t>(bad), to = from;
  while (from > 0 && from + 40 > static_cast<size_t>(bad) && in_word(from - 1)) --from;
  while (to < bytes.size() && to < static_cast<size_t>(bad) + 40 && in_word(to)) ++to;
  std::string reads;
  for (const CodePage& cp : pages)
    reads += std::string(reads.empty() ? "" : ", ") + "\"" +
             visible_text(decode(bytes.substr(from, to - from), cp), nullptr) + "\" in " + cp.name;
  return {0, "the file is not UTF-8; its first word that is not ASCII reads " + reads +
                 ": if one is right, build with --source-encoding NAME before the file's name"};
}

bool read_source(std::string_view bytes, SourceFormat format, const CodePage* cp,
                 std::vector<SourceQuestion>* questions, std::vector<Finding>* errors,
                 const AskChoices& choices, std::vector<PassedOver>* passed, std::int64_t* cut) {
  size_t before = errors->size();
  // A line no screen could show is refused before a reader copies it.
  if (format != SourceFormat::kMoodleXml) {
    LineScan scan;
    if (format == SourceFormat::kGift) scan.max_run = kMaxGiftQuestion;
    if (!scan_lines(&scan, bytes)) {
      errors->push_back({scan.line, long_line_message(scan)});
      return false;
    }
  }
  switch (format) {
    case SourceFormat::kAiken:
      read_aiken(bytes, questions, errors);
      break;
    case SourceFormat::kGift:
      read_gift(bytes, questions, errors);
      break;
    case SourceFormat::kMoodleXml:
      read_moodle_xml(bytes, questions, errors);
      break;
  }
  BankFit fit;
  int last_line = 1;
  for_each_source_line(bytes, [&](int number, std::string_view) { last_line = number; });
  std::vector<PassedOver> own;
  std::int64_t own_cut = 0;
  if (!passed) passed = &own;
  ask_questions(questions, choices, passed, cut ? cut : &own_cut, errors);
  for (SourceQuestion& q : *questions) fit_to_bank(&q, cp, &fit);
  pass_over_long_texts(questions, cp, choices, passed, errors);
  validate_questions(*questions, cp, format == SourceFormat::kAiken ? "option" : "answer", 0,
                     errors);
  if (errors->size() == before && questions->size() < static_cast<size_t>(kTestLength)) {
    PassedOverCounts counts;
    count_passed_over(*passed, &counts);
    errors->push_back(
        too_few_questions(static_cast<std::int64_t>(questions->size()), counts, last_line));
  }
  std::stable_sort(errors->begin() + static_cast<std::ptrdiff_t>(before), errors->end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  bool taken = errors->size() == before;
  if (needs_code_page_advice(*errors, before)) errors->push_back(code_page_advice(bytes));
  if (needs_encoding_advice(*errors, before)) errors->push_back(encoding_advice(bytes));
  return taken;
}

}  // namespace quizgate
