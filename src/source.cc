#include "source.h"

#include <algorithm>

namespace quizgate {
namespace {

constexpr int kWidth = 78;  // a line of the bank text, inside the 80 columns

struct Line {
  int number;
  std::string text;
};

const char* count_word(size_t n) {
  static const char* const kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                       "six", "seven", "eight", "nine",  "ten"};
  return n < std::size(kWords) ? kWords[n] : "too many";
}

// The length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t utf8_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  std::uint32_t cp;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

size_t columns(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_right(s);
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

bool is_gift_comment(std::string_view line) {
  return trim(line).substr(0, 2) == "//";
}

// Splits bytes into lines at CR LF, CR or LF, after a leading byte-order mark, and
// refuses what no bank can hold: invalid UTF-8, the byte 26 and the separator byte 177.
bool split_lines(std::string_view bytes, bool gift, bool utf8_bank, std::vector<Line>* lines,
                 std::vector<SourceMessage>* errors) {
  if (bytes.substr(0, 3) == "\xef\xbb\xbf") bytes.remove_prefix(3);
  size_t before = errors->size();
  int number = 1;
  std::string cur;
  auto finish = [&] {
    // A byte-order mark elsewhere than at the start is an invisible stray: drop it too.
    for (size_t at; (at = cur.find("\xef\xbb\xbf")) != std::string::npos;) cur.erase(at, 3);
    bool comment = gift && is_gift_comment(cur);
    if (!comment) {
      if (cur.find('\x1a') != std::string::npos)
        errors->push_back({number,
                           "a byte 26 (Ctrl-Z), which the program reads as the end "
                           "of the file"});
      for (size_t i = 0; i < cur.size();) {
        size_t n = utf8_length(cur, i);
        if (n == 0) {
          errors->push_back({number, "not valid UTF-8"});
          break;
        }
        if (utf8_bank && n > 1 && cur.substr(i, n).find('\xb1') != std::string::npos) {
          errors->push_back(
              {number, "\"" + cur.substr(i, n) +
                           "\" holds the byte 177 (0xB1), which the bank uses to separate "
                           "questions; UTF-8 letters such as \"б\", \"ñ\", \"α\" or \"±\" "
                           "contain it"});
          break;
        }
        i += n;
      }
    }
    lines->push_back({number, cur});
    cur.clear();
    ++number;
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      finish();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) finish();
  return errors->size() == before;
}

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

void trim_blank_lines(std::vector<std::string>* text) {
  while (!text->empty() && text->back().empty()) text->pop_back();
}

// Whether a line would read back as an option or an answer line.
bool looks_like_a_label(std::string_view line) {
  std::string_view rest, letter;
  return option_label(line, &rest) != 0 || answer_line(line, &letter);
}

bool enough_questions(size_t n, int last_line, std::vector<SourceMessage>* errors) {
  if (n >= 15) return true;
  errors->push_back({last_line, std::to_string(n) + " question" + (n == 1 ? "" : "s") +
                                    "; a test needs at least 15"});
  return false;
}

}  // namespace

bool read_aiken(std::string_view bytes, std::vector<SourceQuestion>* questions,
                std::vector<SourceMessage>* errors, bool utf8_bank) {
  std::vector<Line> lines;
  split_lines(bytes, false, utf8_bank, &lines, errors);
  enum { kIdle, kText, kOptions, kSkip } state = kIdle;
  SourceQuestion q;
  size_t options = 0;
  auto fail = [&](int line, std::string message) {
    errors->push_back({line, std::move(message)});
    state = kSkip;  // the rest of this question is passed over
  };
  for (const Line& l : lines) {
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
    if (label >= 'a' && label <= 'z') {
      fail(l.number, std::string("option labels are capital letters: ") + label + s[1] +
                         " should be " + static_cast<char>(label - 'a' + 'A') + s[1]);
    } else if (label != 0) {
      if (state == kIdle) {
        fail(l.number, "an option line before any question");
      } else if (options >= 4) {
        fail(l.number, "five options; a question needs four");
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
        q.option_lines[options] = l.number;
        q.options[options++] = rest;
        state = kOptions;
      }
    } else if (answer_line(s, &letter)) {
      if (state == kIdle) {
        fail(l.number, "an answer line before any question");
      } else if (options != 4) {
        fail(l.number, std::string(count_word(options)) + (options == 1 ? " option" : " options") +
                           "; a question needs four");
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
      options = 0;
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
  if (!errors->empty()) return false;
  return enough_questions(questions->size(), lines.empty() ? 1 : lines.back().number, errors);
}

namespace {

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
  if (rights != 1) return refuse(std::to_string(rights) + " right answers; a question has one");
  if (answers.size() != 4)
    return refuse(std::string(count_word(answers.size())) + " answers; a question needs four");
  for (size_t k = 0; k < 4; ++k) {
    if (answers[k].empty()) return refuse("answer " + std::to_string(k + 1) + " is empty");
    q.options[k] = answers[k];
  }
  q.answer = right;
  std::string text(before);
  if (!after.empty()) text += " _____ " + std::string(after);  // a missing-word question
  q.text = text_lines(text);
  if (q.text.empty()) return refuse("a question without text");
  for (const std::string& l : q.text)
    if (looks_like_a_label(l))
      return refuse("a line of the question reads like an option or answer line (\"" + l +
                    "\"); the test could not be exported and built again: reword it");
  questions->push_back(q);
}

}  // namespace

bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<SourceMessage>* errors, bool utf8_bank) {
  std::vector<Line> lines;
  split_lines(bytes, true, utf8_bank, &lines, errors);
  std::string block;
  int start = 0, depth = 0;
  auto flush = [&] {
    if (!trim(block).empty()) read_gift_question(block, start, questions, errors);
    block.clear();
    start = 0;
  };
  for (const Line& l : lines) {
    std::string_view s = trim(l.text);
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
  if (!errors->empty()) return false;
  return enough_questions(questions->size(), lines.empty() ? 1 : lines.back().number, errors);
}

namespace {

// Breaks line at single spaces into lines of at most kWidth columns; continuation lines
// start with indent. A word too long for a line stays whole and the terminal wraps it. No
// continuation line starts like an option or an answer line, so the text reads back.
void wrap(std::string_view line, std::string_view indent, std::string* out) {
  std::string cur(line);
  while (columns(cur) > kWidth) {
    std::vector<size_t> cuts;  // spaces that end a line short enough
    size_t col = 0, later = std::string::npos;
    for (size_t i = 0; i < cur.size(); ++i) {
      if ((static_cast<unsigned char>(cur[i]) & 0xc0) != 0x80) ++col;
      // Only a single space is a place to break: the lines then neither end nor start in
      // a blank, and joining them again with one space gives the text back.
      if (cur[i] != ' ' || i <= indent.size() || cur[i - 1] == ' ' || i + 1 >= cur.size() ||
          cur[i + 1] == ' ')
        continue;
      if (col <= kWidth + 1) {
        cuts.push_back(i);
      } else if (cuts.empty() && later == std::string::npos) {
        later = i;
      }
    }
    if (later != std::string::npos) cuts.push_back(later);
    size_t cut = std::string::npos;
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
      if (!looks_like_a_label(std::string_view(cur).substr(*it + 1))) {
        cut = *it;
        break;
      }
    }
    if (cut == std::string::npos) break;
    out->append(cur, 0, cut).append("\n");
    cur = std::string(indent) + cur.substr(cut + 1);
  }
  out->append(cur).append("\n");
}

std::vector<std::string_view> split(std::string_view s, char c) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = s.find(c);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::string bank_text(const SourceQuestion& q) {
  std::string out = "\n\n";
  for (const std::string& line : q.text) wrap(line, "", &out);
  out += "\n";
  for (size_t k = 0; k < 4; ++k) wrap(std::to_string(k + 1) + ". " + q.options[k], "   ", &out);
  return out;
}

bool parse_bank_text(std::string_view shown, SourceQuestion* q) {
  if (shown.substr(0, 2) != "\n\n" || shown.size() < 3 || shown.back() != '\n') return false;
  std::vector<std::string_view> lines = split(shown.substr(2, shown.size() - 3), '\n');
  // From the end: the options, each with its continuation lines, then a blank line.
  SourceQuestion r;
  size_t i = lines.size();
  for (int k = 3; k >= 0; --k) {
    std::string option;
    std::string prefix = std::to_string(k + 1) + ". ";
    for (;;) {
      if (i == 0) return false;
      std::string_view l = lines[--i];
      if (l.substr(0, 3) == prefix) {
        option = std::string(l.substr(3)) + (option.empty() ? "" : " " + option);
        break;
      }
      if (l.substr(0, 3) != "   ") return false;
      option = std::string(l.substr(3)) + (option.empty() ? "" : " " + option);
    }
    r.options[static_cast<size_t>(k)] = option;
  }
  if (i == 0 || !lines[i - 1].empty()) return false;
  for (size_t k = 0; k + 1 < i; ++k) r.text.emplace_back(lines[k]);
  if (r.text.empty()) return false;
  if (bank_text(r) != shown) return false;  // only a text this layout makes is taken apart
  *q = r;
  return true;
}

std::string aiken_text(const SourceQuestion& q) {
  std::string out;
  for (const std::string& line : q.text) out += line + "\n";
  for (size_t k = 0; k < 4; ++k)
    out += std::string(1, static_cast<char>('A' + k)) + ". " + q.options[k] + "\n";
  out += "ANSWER: ";
  out += q.answer >= 0 && q.answer < 4 ? static_cast<char>('A' + q.answer) : '?';
  out += "\n";
  return out;
}

int screen_rows(std::string_view text) {
  int rows = 0;
  for (std::string_view line : split(text, '\n'))
    rows += std::max<int>(1, static_cast<int>((columns(line) + 79) / 80));
  return rows;
}

}  // namespace quizgate
