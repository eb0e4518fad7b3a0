#include "screens.h"

#include "text.h"

namespace quizgate {

std::string question_screen(const ScreenTexts& t, int n, std::string_view question) {
  return "\n " + fill(t.question, {std::to_string(n)}) + std::string(question) + "\n" + t.choose +
         "\n" + t.your_choice;
}

std::string review_screen(const ScreenTexts& t, int n, std::string_view question, char answer,
                          char correct) {
  return " " + fill(t.question, {std::to_string(n)}) + std::string(question) + "\n" +
         fill(t.your_answer, {std::string_view(&answer, 1)}) + "\n" +
         fill(t.correct_answer, {std::string_view(&correct, 1)}) + "\n\n" + t.press_enter;
}

int question_options(std::string_view question) {
  // The last line that starts "N. " is the last option's first: the lines after an option's
  // first start with blanks, and the options come last.
  std::string_view shown = question;
  if (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
  for (size_t end = shown.size();;) {
    size_t lf = end == 0 ? std::string_view::npos : shown.rfind('\n', end - 1);
    size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    std::string_view line = shown.substr(start, end - start);
    if (line.size() >= 3 && line[0] >= '2' && line[0] <= '4' && line[1] == '.' && line[2] == ' ')
      return line[0] - '0';
    if (line.substr(0, 3) != "   " || lf == std::string_view::npos) return 4;
    end = lf;
  }
}

int line_answer(std::string_view line, int options) {
  if (line.empty()) return kEmptyLine;
  if (line.size() == 1 && line[0] >= '1' && line[0] < '1' + options) return line[0];
  return 0;
}

namespace {

// text cut into the screen's rows.
std::vector<std::string> all_rows(std::string_view text) {
  std::vector<std::string> rows;
  for (std::string_view line : split(text, '\n')) {
    // A full row leaves the cursor at its end; the next character, not the line's end,
    // starts a new row.
    std::string row;
    size_t cols = 0;
    for (size_t i = 0; i < line.size();) {
      size_t n = utf8_length(line, i);
      if (n == 0) n = 1;
      if (cols == kScreenColumns) {
        rows.push_back(row);
        row.clear();
        cols = 0;
      }
      row.append(line.substr(i, n));
      ++cols;
      i += n;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

int rows_on_screen(std::string_view text) {
  return static_cast<int>(all_rows(text).size());
}

std::vector<std::string> visible_rows(std::string_view text) {
  std::vector<std::string> rows = all_rows(text);
  if (rows.size() > static_cast<size_t>(kScreenRows))
    rows.erase(rows.begin(), rows.end() - kScreenRows);
  for (std::string& row : rows) row = std::string(trim_right(row));
  return rows;
}

}  // namespace quizgate
