#include "aiken.h"

#include "text.h"

namespace quizgate {
namespace {

// "A. text" or "A) text": the label's letter, or 0.
char option_label(std::string_view line, std::string_view* rest) {
  if (line.size() < 2 || !(line[1] == '.' || line[1] == ')')) return 0;
  char c = line[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
  if (line.size() > 2 && line[2] != ' ' && line[2] != '\t') return 0;
  *rest = trim(line.substr(2));
  return c;
}

bool answer_line(std::string_view line, std::string_view* letter) {
  if (line.substr(0, 7) != "ANSWER:") return false;
  *letter = trim(line.substr(7));
  return true;
}

}  // namespace

bool looks_like_a_label(std::string_view line) {
  std::string_view rest, letter;
  return option_label(line, &rest) != 0 || answer_line(line, &letter);
}

bool read_aiken(std::string_view bytes, std::vector<SourceQuestion>* questions,
                std::vector<SourceMessage>* errors) {
  size_t before = errors->size();
  enum { kIdle, kText, kOptions, kSkip } state = kIdle;
  SourceQuestion q;
  auto fail = [&](int line, std::string message) {
    errors->push_back({line, std::move(message)});
    state = kSkip;  // the rest of this question is passed over
  };
  for (const SourceLine& l : source_lines(bytes)) {
    std::string_view s = trim_right(l.text);
    if (state == kSkip) {
      std::string_view letter;
      if (s.empty() || answer_line(s, &letter)) state = kIdle;
      continue;
    }
    if (s.empty()) {
      if (state == kText) {
        q.text.emplace_back();
        q.text_lines.push_back(l.number);
      }
      continue;
    }
    std::string_view rest, letter;
    char label = option_label(s, &rest);
    size_t options = q.options.size();
    if (label >= 'a' && label <= 'z') {
      fail(l.number, std::string("option labels are capital letters: ") + label + s[1] +
                         " should be " + static_cast<char>(label - 'a' + 'A') + s[1]);
    } else if (label != 0) {
      if (state == kIdle) {
        fail(l.number, "an option line before any question");
      } else if (label != 'A' + static_cast<int>(options)) {
        fail(l.number, std::string("option ") + label + " where " +
                           static_cast<char>('A' + options) +
                           " should be; options go A to D "
                           "in order");
      } else if (rest.empty()) {
        fail(l.number, std::string("option ") + label + " is empty");
      } else {
        if (state == kText) {
          trim_blank_lines(&q.text);
          q.text_lines.resize(q.text.size());
        }
        q.option_lines.push_back(l.number);
        q.options.emplace_back(rest);
        state = kOptions;
      }
    } else if (answer_line(s, &letter)) {
      q.end_line = l.number;
      if (state == kIdle) {
        fail(l.number, "an answer line before any question");
      } else if (options != 4) {
        questions->push_back(q);  // validate_questions says what is wrong with the count
        state = kIdle;
      } else if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') {
        if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'd')
          fail(l.number, "answer letters are capital letters");
        else
          fail(l.number, "the answer line names no option A to D");
      } else if (letter[0] > 'D') {
        fail(l.number, std::string("answer ") + letter[0] + " names no option");
      } else {
        q.answer = letter[0] - 'A';
        questions->push_back(q);
        state = kIdle;
      }
    } else if (state == kIdle) {
      q = SourceQuestion{};
      q.line = l.number;
      q.text.emplace_back(s);
      q.text_lines.push_back(l.number);
      state = kText;
    } else if (state == kText) {
      q.text.emplace_back(s);
      q.text_lines.push_back(l.number);
    } else {
      fail(l.number, "an ANSWER: line should follow the four options");
    }
  }
  if (state == kText || state == kOptions)
    errors->push_back({q.line, "this question has no ANSWER: line"});
  return errors->size() == before;
}

std::string aiken_text(const SourceQuestion& q) {
  std::string out;
  for (const std::string& line : q.text) out += line + "\n";
  for (size_t k = 0; k < q.options.size(); ++k)
    out += std::string(1, static_cast<char>('A' + k)) + ". " + q.options[k] + "\n";
  out += "ANSWER: ";
  out += q.answer >= 0 && q.answer < static_cast<int>(q.options.size())
             ? static_cast<char>('A' + q.answer)
             : '?';
  out += "\n";
  return out;
}

}  // namespace quizgate
