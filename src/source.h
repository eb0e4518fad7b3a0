// Tests as instructors write them, and what a bank needs of them: one question with its
// options as a reader found it, the one validation every reader's questions go through,
// and the bank's layout of a question on the student's 80x25 screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

struct CodePage;

// A question as its source gives it, UTF-8.
struct SourceQuestion {
  int line = 0;                   // where it starts in its source
  int end_line = 0;               // where it ends (Aiken's ANSWER: line), or 0
  std::vector<std::string> text;  // the question's lines
  std::vector<std::string> options;
  int answer = -1;              // the right option, from 0; -1 when none is named
  int right_answers = 1;        // how many options the source marks right
  std::vector<int> text_lines;  // the source line of each text line, where known
  std::vector<int> option_lines;
  bool shuffle = false;  // the source expects its reader to shuffle the options
};

struct SourceMessage {
  int line;  // 0 when it concerns the whole file
  std::string message;
};

// One line of a source, numbered from 1, without its line end.
struct SourceLine {
  int number;
  std::string text;
};

// Splits bytes into lines at CR LF, CR or LF, after a leading byte-order mark; a stray
// byte-order mark elsewhere (an invisible leftover of pasting) is dropped.
std::vector<SourceLine> source_lines(std::string_view bytes);

// Calls each(number, text) for the lines source_lines gives, in turn, without a copy of
// each line: text lasts only for the call.
template <typename Each>
void for_each_source_line(std::string_view bytes, Each&& each) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string stripped;
  int number = 1;
  for (size_t i = 0; i < bytes.size();) {
    size_t end = i;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::string_view line = bytes.substr(i, end - i);
    if (line.find(kByteOrderMark) == std::string_view::npos) {
      each(number++, line);
    } else {
      stripped.assign(line);
      for (size_t at; (at = stripped.find(kByteOrderMark)) != std::string::npos;)
        stripped.erase(at, kByteOrderMark.size());
      each(number++, std::string_view(stripped));
    }
    if (end == bytes.size()) break;  // the last line, without a line end
    i = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
}

enum class SourceFormat { kAiken, kGift, kMoodleXml };

// The format of the source at path: GIFT for a name ending in .gift, Moodle XML for one
// ending in .xml, else Aiken.
SourceFormat source_format(std::string_view path);

// Everything a bank needs of questions that a reader took, checked in one place: four
// options, one right answer, at least 15 questions, texts that a bank can hold (valid
// UTF-8; no byte 26; no separator byte, which is part of some UTF-8 letters; in code page
// cp, when given, only characters it has and none of the bytes 13, 26 and 177) and that
// an export builds back. option_word names an option as the format does ("option",
// "answer"); last_line is the source's last line, for the count, or 0 to leave the count
// to the caller (for a part of a source). Each refusal goes to errors with its line; true
// when there is none.
bool validate_questions(const std::vector<SourceQuestion>& questions, const CodePage* cp,
                        const char* option_word, int last_line, std::vector<SourceMessage>* errors);

// Reads a test in the given format and validates its questions, as build does. False
// when anything is refused; every refusal is in errors, in the order of the lines.
bool read_source(std::string_view bytes, SourceFormat format, const CodePage* cp,
                 std::vector<SourceQuestion>* questions, std::vector<SourceMessage>* errors);

// The bank text of a question: a blank line, the question wrapped to the screen, a blank
// line and the options numbered 1 to 4. Lines end in a bare 10, which shows as one line
// break.
std::string bank_text(const SourceQuestion& q);

// Appends q's bank text (in code page cp when given, else UTF-8) and a separator to bank,
// and returns the text in UTF-8. q must have passed validate_questions with the same cp.
std::string append_bank_text(const SourceQuestion& q, const CodePage* cp, std::string* bank);

// Appends each question's bank text (in code page cp when given, else UTF-8) with its
// separator to bank, and its answer code to key. The questions must have passed
// validate_questions with the same cp.
void append_to_bank(const std::vector<SourceQuestion>& questions, const CodePage* cp,
                    std::string* bank, std::string* key);

// Puts the options of q in an order that depends on nothing but the question itself, so
// that the same source always builds the same bank; the answer follows its option.
void shuffle_options(SourceQuestion* q);

// Takes a bank text apart again into q, whose storage it reuses: false, with q left
// unspecified, when it does not end in four numbered options as bank_text lays them out.
bool parse_bank_text(std::string_view shown, SourceQuestion* q);

// The rows a bank text takes on an 80-column screen.
int screen_rows(std::string_view text);

}  // namespace quizgate
