// Reading a test as build does: the choice of reader by the file's name, and the one
// validation every reader's questions go through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "question.h"
#include "question_kinds.h"

namespace quizgate {

struct CodePage;

enum class SourceFormat { kAiken, kGift, kMoodleXml };

// The format of the source at path: GIFT for a name ending in .gift, Moodle XML for one
// ending in .xml, else Aiken.
SourceFormat source_format(std::string_view path);

// Everything a bank needs of questions that a reader took and ask_questions kept, checked
// in one place: two to four options, one right answer, at least 15 questions, texts that a bank can
// hold (valid UTF-8; no byte 26; in code page cp, when given, only characters it has and none of
// the bytes 13, 26 and 177) and that an
// export builds back. option_word names an option as the format does ("option", "answer");
// last_line is the source's last line, for the count, or 0 to leave the count to the caller (for a
// part of a source). Each refusal goes to errors with its line, and with the question's name first
// where it has one; true when there is none.
bool validate_questions(const std::vector<SourceQuestion>& questions, const CodePage* cp,
                        const char* option_word, int last_line, std::vector<Finding>* errors);

// Reads a test in the given format, decides which of its questions it asks as choices say
// (those passed over into passed, when given; how many were cut to four options into cut)
// and validates them, as build does. False when anything is refused, fewer than a test
// included; every refusal is in errors, in the order of the lines.
bool read_source(std::string_view bytes, SourceFormat format, const CodePage* cp,
                 std::vector<SourceQuestion>* questions, std::vector<Finding>* errors,
                 const AskChoices& choices = {}, std::vector<PassedOver>* passed = nullptr,
                 std::int64_t* cut = nullptr);
}  // namespace quizgate
