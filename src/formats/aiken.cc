#include "aiken.h"

#include "source_lines.h"
#include "text.h"

namespace quizgate {
namespace {

constexpr std::string_view kNoBreakSpace = "\xc2\xa0";

// What follows a label or "ANSWER:": one no-break space after it is a blank, as a word
// processor writes it; other no-break spaces are text, as Moodle keeps them.
std::string_view after_label(std::string_view s) {
  if (s.substr(0, 2) == kNoBreakSpace) s.remove_prefix(2);
  return trim(s);
}

// An option line, its blanks trimmed: a capital letter, "." or ")" and the option's text,
// with or without a blank between, as Moodle reads it; the letter, or 0. A small letter
// followed by a blank is taken too, for a message that says what is wrong with it.
char option_label(std::string_view line, std::string_view* rest) {
  if (line.size() < 2 || !(line[1] == '.' || line[1] == ')')) return 0;
  char c = line[0];
  std::string_view after = line.substr(2);
  bool blank =
      after.empty() || after[0] == ' ' || after[0] == '\t' || after.substr(0, 2) == kNoBreakSpace;
  if (!(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z' && blank)) return 0;
  *rest = after_label(after);
  return c;
}

// "ANSWER:" and what follows it, of a line whose blanks are trimmed.
bool answer_line(std::string_view line, std::string_view* rest) {
  if (line.substr(0, 7) != "ANSWER:") return false;
  *rest = after_label(line.substr(7));
  return true;
}

bool starts_like_answer(std::string_view line) {
  if (line.size() < 7 || line[6] != ':') return false;
  for (size_t i = 0; i < 6; ++i)
    if ((line[i] | 0x20) != "answer"[i]) return false;
  return true;
}

}  // namespace

bool looks_like_a_label(std::string_view line) {
  std::string_view rest, letter;
  line = trim(line);
  return option_label(line, &rest) != 0 || answer_line(line, &letter);
}

bool read_aiken(std::string_view bytes, std::vector<SourceQuestion>* questions,
                std::vector<Finding>* errors) {
  size_t before = errors->size();
  enum { kIdle, kText, kOptions, kSkip } state = kIdle;
  SourceQuestion q;
  auto fail = [&](int line, std::string message) {
    errors->push_back({line, std::move(message)});
    state = kSkip;  // the rest of this question is passed over
  };
  for_each_source_line(bytes, [&](int number, std::string_view line) {
    // A label or an answer line is read with its blanks trimmed, as Moodle reads every
    // line; a line of the question keeps its indentation, which code in a question needs.
    std::string_view text = trim_right(line);
    std::string_view s = trim(text);
    std::string_view rest, letter;
    if (state == kSkip) {
      if (s.empty() || answer_line(s, &letter)) state = kIdle;
      return;
    }
    if (s.empty()) {
      if (state == kText) {
        q.text.emplace_back();
        q.text_lines.push_back(number);
      }
      return;
    }
    char label = option_label(s, &rest);
    size_t options = q.options.size();
    if (label >= 'a' && label <= 'z') {
      fail(number, std::string("option labels are capital letters: ") + label + s[1] +
                       " should be " + static_cast<char>(label - 'a' + 'A') + s[1]);
    } else if (label != 0) {
      if (state == kIdle) {
        fail(number, "an option line before any question");
      } else if (label != 'A' + static_cast<int>(options)) {
        fail(number, std::string("option ") + label + " where " + static_cast<char>('A' + options) +
                         " should be; options go A, B, C and on in order");
      } else if (rest.empty()) {
        fail(number, std::string("option ") + label + " is empty");
      } else {
        if (state == kText) {
          trim_blank_lines(&q.text);
          q.text_lines.resize(q.text.size());
        }
        q.option_lines.push_back(number);
        q.options.emplace_back(rest);
        state = kOptions;
      }
    } else if (answer_line(s, &letter)) {
      // Moodle takes the first letter after "ANSWER:", so "B", "B." and "B) text" name B.
      q.end_line = number;
      char c = letter.empty() ? '\0' : letter[0];
      if (state == kIdle) {
        fail(number, "an answer line before any question");
      } else if (c >= 'a' && c <= 'z') {
        fail(number, "answer letters are capital letters");
      } else if (c < 'A' || c > 'Z') {
        fail(number, "the answer line names no option letter");
      } else if (c - 'A' < static_cast<int>(options)) {
        q.answer = c - 'A';
        questions->push_back(std::move(q));  // validate_questions checks the count
        state = kIdle;
      } else {
        fail(number, std::string("answer ") + c + " names no option");
      }
    } else if (state == kIdle) {
      q = SourceQuestion{};
      q.line = number;
      q.options.reserve(4);  // a question's usual four, in one allocation
      q.option_lines.reserve(4);
      q.text.emplace_back(text);
      q.text_lines.push_back(number);
      state = kText;
    } else if (state == kText) {
      q.text.emplace_back(text);
      q.text_lines.push_back(number);
    } else if (starts_like_answer(s)) {
      fail(number, "write the answer line as \"ANSWER:\", in capital letters");
    } else {
      fail(number, "an ANSWER: line should follow the options");
    }
  });
  if (state == kText || state == kOptions)
    errors->push_back({q.line, "this question has no ANSWER: line"});
  return errors->size() == before;
}

}  // namespace quizgate
