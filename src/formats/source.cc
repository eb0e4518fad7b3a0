#include "source.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "aiken.h"
#include "answer_key.h"
#include "bank_characters.h"
#include "codepage.h"
#include "gift.h"
#include "moodle_xml.h"
#include "question_bank.h"
#include "question_kinds.h"
#include "selection.h"
#include "source_lines.h"
#include "text.h"

namespace quizgate {

SourceFormat source_format(std::string_view path) {
  auto ends_in = [path](std::string_view end) {
    return path.size() >= end.size() && path.substr(path.size() - end.size()) == end;
  };
  if (ends_in(".gift")) return SourceFormat::kGift;
  if (ends_in(".xml")) return SourceFormat::kMoodleXml;
  return SourceFormat::kAiken;
}

namespace {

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
  if (!ascii && first_invalid_utf8(field) >= 0) return errors->push_back({line, "not valid UTF-8"});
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

bool validate_questions(const std::vector<SourceQuestion>& questions, const CodePage* cp,
                        const char* option_word, int last_line, std::vector<Finding>* errors) {
  size_t before = errors->size();
  for (const SourceQuestion& q : questions) {
    auto line_of = [&](const std::vector<int>& lines, size_t i) {
      return i < lines.size() && lines[i] > 0 ? lines[i] : q.line;
    };
    size_t first = errors->size();
    size_t n = q.options.size();
    if (q.right_answers != 1) {
      errors->push_back(
          {q.line, q.right_answers == 0
                       ? std::string("no right answer; a question has one")
                       : std::to_string(q.right_answers) + " right answers; a question has one"});
    } else if (n < 2 || n > 4) {
      // Too many: where the first one too many stands; too few: where the options end.
      int line = n > 4 ? line_of(q.option_lines, 4) : (q.end_line > 0 ? q.end_line : q.line);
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
  for (SourceQuestion& q : *questions) fit_to_bank(&q, cp, &fit);
  int last_line = 1;
  for_each_source_line(bytes, [&](int number, std::string_view) { last_line = number; });
  std::vector<PassedOver> own;
  std::int64_t own_cut = 0;
  if (!passed) passed = &own;
  ask_questions(questions, choices, passed, cut ? cut : &own_cut, errors);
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
  return taken;
}

}  // namespace quizgate
