// The bank's layout of a question on the student's 80x25 screen: a question's bank text,
// its options' order, and the text taken apart again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "question.h"
#include "text.h"

namespace quizgate {

struct CodePage;

// The bank text of a question: a blank line, the question wrapped to the screen, a blank
// line and the options numbered from 1 (to 4 for four options). Lines end in a bare 10, which shows
// as one line break.
std::string bank_text(const SourceQuestion& q);

// Appends q's bank text (in code page cp when given, else in UTF-8 with the escape of the
// byte 177: escape_utf8_bank) and a separator to bank, and returns the text in UTF-8. q must
// have passed validate_questions with the same cp.
std::string append_bank_text(const SourceQuestion& q, const CodePage* cp, std::string* bank);
// The same, with the text in UTF-8 appended to shown rather than returned.
void append_bank_text(const SourceQuestion& q, const CodePage* cp, std::string* bank,
                      std::string* shown);

// Puts the options of q in an order that depends on nothing but the question itself, so
// that the same source always builds the same bank; the answer follows its option. A
// true-false question keeps True before False.
void shuffle_options(SourceQuestion* q);

// How many options a bank text ends in, 2 to 4, by the number of its last option's first
// line; 4 for a text that shows none (an old lab's).
int bank_text_options(std::string_view shown);

// Takes a bank text apart again into q, whose storage it reuses: false, with q left
// unspecified, when it does not end in two to four numbered options as bank_text lays them
// out.
bool parse_bank_text(std::string_view shown, SourceQuestion* q);

// What parse_bank_text lays out again to compare with the text it took apart, kept from
// one call to the next so that taking a whole bank apart allocates next to nothing.
struct BankTextScratch {
  std::string text, option;
};
bool parse_bank_text(std::string_view shown, SourceQuestion* q, BankTextScratch* scratch);

}  // namespace quizgate
