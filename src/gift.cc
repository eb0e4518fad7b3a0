#include "gift.h"

#include <algorithm>

#include "text.h"

namespace quizgate {
namespace {

bool is_gift_comment(std::string_view line) {
  return trim(line).substr(0, 2) == "//";
}

// GIFT's escapes: \~ \= \# \{ \} \: \\ stand for the character, \n for a line break.
std::string unescape_gift(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out.push_back(n == 'n' ? '\n' : n);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The offset of the first unescaped c in s at or after from, or npos.
size_t find_unescaped(std::string_view s, char c, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == c) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::vector<std::string> text_lines(std::string_view s) {
  std::vector<std::string> out;
  std::string u = unescape_gift(s);
  size_t start = 0;
  for (;;) {
    size_t nl = u.find('\n', start);
    std::string_view line = trim(std::string_view(u).substr(start, nl - start));
    out.emplace_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.front().empty()) out.erase(out.begin());
  trim_blank_lines(&out);
  return out;
}

bool is_true_false(std::string_view body) {
  std::string_view v = trim(body.substr(0, find_unescaped(body, '#')));
  return v == "T" || v == "F" || v == "TRUE" || v == "FALSE";
}

// One GIFT question, its lines joined by "\n".
void read_gift_question(std::string_view block, int line, std::vector<SourceQuestion>* questions,
                        std::vector<SourceMessage>* errors) {
  auto refuse = [&](const std::string& why) { errors->push_back({line, why}); };
  std::string_view s = trim(block);
  if (s.substr(0, 2) == "::") {
    size_t end = s.find("::", 2);
    if (end == std::string_view::npos) return refuse("a title without its closing ::");
    s = trim(s.substr(end + 2));
  }
  if (!s.empty() && s[0] == '[') {
    size_t end = s.find(']');
    if (end != std::string_view::npos) s = trim(s.substr(end + 1));
  }
  size_t open = find_unescaped(s, '{');
  if (open == std::string_view::npos)
    return refuse("a text without answers in braces: only multiple-choice questions are taken");
  size_t close = find_unescaped(s, '}', open + 1);
  if (close == std::string_view::npos) return refuse("the answers' { has no closing }");
  std::string_view body = trim(s.substr(open + 1, close - open - 1));
  std::string_view before = trim(s.substr(0, open)), after = trim(s.substr(close + 1));
  if (body.empty()) return refuse("an essay question: only multiple-choice questions are taken");
  if (body[0] == '#')
    return refuse("a numerical question: only multiple-choice questions are taken");
  if (is_true_false(body))
    return refuse("a true-false question: only multiple-choice questions are taken");
  if (body.find("->") != std::string_view::npos)
    return refuse("a matching question: only multiple-choice questions are taken");

  SourceQuestion q;
  q.line = line;
  std::vector<std::string> answers;
  int right = -1, rights = 0;
  bool weights = false;
  for (size_t i = 0; i < body.size();) {
    char mark = body[i];
    if (mark != '=' && mark != '~') {
      size_t next = std::min(find_unescaped(body, '=', i), find_unescaped(body, '~', i));
      if (!trim(body.substr(i, next - i)).empty())
        return refuse("text in the answers before the first = or ~");
      if (next == std::string_view::npos) break;
      i = next;
      continue;
    }
    size_t next = std::min(find_unescaped(body, '=', i + 1), find_unescaped(body, '~', i + 1));
    std::string_view answer =
        body.substr(i + 1, next == std::string_view::npos ? next : next - i - 1);
    answer = answer.substr(0, find_unescaped(answer, '#'));  // feedback is not shown
    answer = trim(answer);
    if (!answer.empty() && answer[0] == '%') weights = true;
    if (mark == '=') {
      right = static_cast<int>(answers.size());
      ++rights;
    }
    std::string text = unescape_gift(answer);
    std::replace(text.begin(), text.end(), '\n', ' ');
    answers.emplace_back(trim(text));
    if (next == std::string_view::npos) break;
    i = next;
  }
  if (weights) return refuse("answers with weights (%...%): a question has one right answer");
  if (rights == static_cast<int>(answers.size()))
    return refuse("a short-answer question: only multiple-choice questions are taken");
  for (size_t k = 0; k < answers.size(); ++k)
    if (answers[k].empty()) return refuse("answer " + std::to_string(k + 1) + " is empty");
  q.options = answers;
  q.answer = right;
  q.right_answers = rights;
  std::string text(before);
  if (!after.empty()) text += " _____ " + std::string(after);  // a missing-word question
  q.text = text_lines(text);
  if (q.text.empty()) return refuse("a question without text");
  questions->push_back(q);
}

}  // namespace

bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<SourceMessage>* errors) {
  size_t before = errors->size();
  size_t first_question = questions->size();
  std::vector<SourceLine> lines = source_lines(bytes);
  std::string block;
  int start = 0, depth = 0;
  auto flush = [&] {
    if (!trim(block).empty()) read_gift_question(block, start, questions, errors);
    block.clear();
    start = 0;
  };
  bool keep_order = false;
  for (const SourceLine& l : lines) {
    std::string_view s = trim(l.text);
    if (s == kKeepOrderComment && questions->size() == first_question && block.empty())
      keep_order = true;
    if (is_gift_comment(s)) continue;
    if (s.substr(0, 9) == "$CATEGORY") continue;
    if (s.empty() && depth == 0) {
      flush();
      continue;
    }
    if (start == 0) start = l.number;
    if (!block.empty()) block += "\n";
    block += l.text;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\')
        ++i;
      else if (s[i] == '{')
        ++depth;
      else if (s[i] == '}' && depth > 0)
        --depth;
    }
  }
  flush();
  for (size_t i = first_question; i < questions->size(); ++i) (*questions)[i].shuffle = !keep_order;
  return errors->size() == before;
}

}  // namespace quizgate
