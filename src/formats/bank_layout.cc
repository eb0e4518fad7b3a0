#include "bank_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "aiken.h"
#include "answer_key.h"
#include "codepage.h"
#include "question_bank.h"
#include "screens.h"
#include "selection.h"
#include "text.h"

namespace quizgate {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Breaks line at single spaces into lines of at most kTextColumns columns; continuation lines
// start with indent. A word too long for a line stays whole and the terminal wraps it. No
// continuation line starts like an option or an answer line, so the text reads back. Each
// byte of line is looked at a bounded number of times, however long the line.
void wrap(std::string_view line, std::string_view indent, std::string* out) {
  if (line.size() <= kTextColumns) {  // a character takes at least a byte: it fits as it is
    out->append(line).push_back('\n');
    return;
  }
  std::string_view prefix;       // what the output line starts with: "" or indent
  std::string_view rest = line;  // what follows it
  size_t rest_columns = columns(rest);
  while (columns(prefix) + rest_columns > kTextColumns) {
    size_t size = prefix.size() + rest.size();
    auto at = [&](size_t i) { return i < prefix.size() ? prefix[i] : rest[i - prefix.size()]; };
    std::vector<size_t> cuts;  // spaces that end a line short enough, or the first after
    size_t col = 0;
    for (size_t i = 0; i < size; ++i) {
      if ((static_cast<unsigned char>(at(i)) & 0xc0) != 0x80) ++col;
      if (col > kTextColumns + 1 && !cuts.empty()) break;
      // Only a space between two characters that are not blank is a place to break: the
      // lines then neither end nor start in a blank, which a reader would trim, and
      // joining them again with one space gives the text back.
      if (at(i) != ' ' || i <= indent.size() || is_blank(at(i - 1)) || i + 1 >= size ||
          is_blank(at(i + 1)))
        continue;
      cuts.push_back(i);
      if (col > kTextColumns + 1) break;  // the first place after a word too long for a line
    }
    size_t cut = std::string::npos;
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
      if (!looks_like_a_label(rest.substr(*it - prefix.size() + 1))) {
        cut = *it - prefix.size();
        break;
      }
    }
    if (cut == std::string::npos) break;
    out->append(prefix).append(rest.substr(0, cut)).push_back('\n');
    rest_columns -= columns(rest.substr(0, cut + 1));
    rest.remove_prefix(cut + 1);
    prefix = indent;
  }
  out->append(prefix).append(rest).push_back('\n');
}

// Appends bank_text to out; option holds each option's line in turn.
void lay_out(const SourceQuestion& q, std::string* out, std::string* option) {
  size_t size = 3;  // room for the text unwrapped, which most texts are
  for (const std::string& line : q.text) size += line.size() + 1;
  for (const std::string& o : q.options) size += o.size() + 4;
  out->reserve(out->size() + size + 8);
  out->append("\n\n");
  for (const std::string& line : q.text) wrap(line, "", out);
  *out += '\n';
  for (size_t k = 0; k < q.options.size(); ++k) {
    option->assign(std::to_string(k + 1)).append(". ").append(q.options[k]);
    wrap(*option, "   ", out);
  }
}

}  // namespace

std::string bank_text(const SourceQuestion& q) {
  std::string out, option;
  lay_out(q, &out, &option);
  return out;
}

void append_bank_text(const SourceQuestion& q, const CodePage* cp, std::string* bank,
                      std::string* shown) {
  size_t at = shown->size();
  std::string option;
  lay_out(q, shown, &option);
  std::string_view text = std::string_view(*shown).substr(at);
  if (cp != nullptr) {
    std::string encoded, missing;
    encode(text, *cp, &encoded, &missing);  // validate_questions checked every field
    *bank += encoded;
  } else {
    escape_utf8_bank(text, bank);
  }
  bank->push_back(static_cast<char>(kSeparator));
}

std::string append_bank_text(const SourceQuestion& q, const CodePage* cp, std::string* bank) {
  std::string text = bank_text(q);
  if (cp != nullptr) {
    std::string encoded, missing;
    encode(text, *cp, &encoded, &missing);  // validate_questions checked every field
    *bank += encoded;
  } else {
    escape_utf8_bank(text, bank);
  }
  bank->push_back(static_cast<char>(kSeparator));
  return text;
}

void shuffle_options(SourceQuestion* q) {
  if (q->true_false) return;  // True before False, as Moodle shows them
  // FNV-1a over the text and the options seeds a splitmix64 sequence for Fisher-Yates.
  std::uint64_t h = 0xcbf29ce484222325u;
  auto mix = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3u;
    h = (h ^ 0xff) * 0x100000001b3u;  // ends the field, so "ab","c" differs from "a","bc"
  };
  for (const std::string& line : q->text) mix(line);
  for (const std::string& option : q->options) mix(option);
  auto next = [&] {
    std::uint64_t z = (h += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  };
  std::vector<size_t> order(q->options.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
  std::vector<std::string> options;
  std::vector<int> lines;
  int answer = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    options.push_back(q->options[order[i]]);
    if (order[i] < q->option_lines.size()) lines.push_back(q->option_lines[order[i]]);
    if (static_cast<int>(order[i]) == q->answer) answer = static_cast<int>(i);
  }
  q->options = std::move(options);
  if (lines.size() == q->options.size()) q->option_lines = std::move(lines);
  q->answer = answer;
}

int bank_text_options(std::string_view shown) {
  return question_options(shown);
}

bool parse_bank_text(std::string_view shown, SourceQuestion* q) {
  BankTextScratch scratch;
  return parse_bank_text(shown, q, &scratch);
}

bool parse_bank_text(std::string_view shown, SourceQuestion* q, BankTextScratch* scratch) {
  if (shown.substr(0, 2) != "\n\n" || shown.size() < 3 || shown.back() != '\n') return false;
  // The lines are walked from the end, in place: an export takes every question of a
  // bank apart, so q's own storage is reused rather than built anew.
  std::string_view body = shown.substr(2, shown.size() - 3);
  size_t end = body.size();  // the lines not yet taken are body[0, end)
  bool lines_left = true;
  auto previous_line = [&](std::string_view* line) {
    if (!lines_left) return false;
    // memrchr, not rfind, which looks at a byte at a time.
    const void* at = end == 0 ? nullptr : memrchr(body.data(), '\n', end);
    size_t cut = at == nullptr ? std::string_view::npos
                               : static_cast<size_t>(static_cast<const char*>(at) - body.data());
    size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    *line = body.substr(start, end - start);
    if (cut == std::string_view::npos)
      lines_left = false;
    else
      end = cut;
    return true;
  };
  // From the end: the options, each with its continuation lines, then a blank line. The
  // last option's number says how many there are.
  int n = bank_text_options(shown);
  q->options.resize(static_cast<size_t>(n));
  bool short_lines = true;  // each line fits the screen as it stands: each option one line
  for (int k = n - 1; k >= 0; --k) {
    std::string& option = q->options[static_cast<size_t>(k)];
    option.clear();  // built from its last line back; a line joins what follows with a space
    for (bool first = false; !first;) {
      std::string_view l;
      if (!previous_line(&l)) return false;
      first = l.size() >= 3 && l[0] == '1' + k && l[1] == '.' && l[2] == ' ';
      if (!first && l.substr(0, 3) != "   ") return false;
      if (!first || l.size() > kTextColumns) short_lines = false;
      if (option.empty())
        option.assign(l.substr(3));
      else
        option.insert(0, l.substr(3)).insert(l.size() - 3, 1, ' ');
    }
  }
  std::string_view blank;
  if (!previous_line(&blank) || !blank.empty() || !lines_left) return false;
  // What is left, body[0, end), is the text's lines.
  std::string_view text = body.substr(0, end);
  size_t lines = 0;  // the lines' strings are kept from question to question, and reused
  for_each_part(text, '\n', [&](std::string_view line) {
    if (lines == q->text.size())
      q->text.emplace_back(line);
    else
      q->text[lines].assign(line);
    ++lines;
    if (line.size() > kTextColumns) short_lines = false;
  });
  q->text.resize(lines);
  q->line = q->end_line = 0;
  q->answer = -1;
  q->right_answers = 1;
  q->text_lines.clear();
  q->option_lines.clear();
  q->shuffle = false;
  // Only a text this layout makes is taken apart. Lines that each fit the screen in bytes
  // are what it lays out for them, line for line, so only longer ones are laid out again.
  if (short_lines) return true;
  scratch->text.clear();
  lay_out(*q, &scratch->text, &scratch->option);
  return scratch->text == shown;
}

}  // namespace quizgate
