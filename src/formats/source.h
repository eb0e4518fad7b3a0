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

// The bytes of a source written in the single-byte code page cp (an Aiken or GIFT file that an
// editor saved in its system's code page), as UTF-8. False, with *refusal at its line (after
// `before` lines), at the first byte that is no character of cp.
bool decode_source(std::string_view bytes, const CodePage& cp, int before, std::string* out,
                   Finding* refusal);

// Whether findings from `from` on hold a refusal of text that is not valid UTF-8.
bool needs_encoding_advice(const std::vector<Finding>& findings, size_t from = 0);

// The advice that follows such a refusal: how the source's first word that is not ASCII reads
// in each common code page its bytes read as letters in, and the option that reads the source
// in one; or, where none does, to save it as UTF-8.
Finding encoding_advice(std::string_view bytes);

// Reads a test in the given format, decides which of its questions it asks as choices say
// (those passed over into passed, when given; how many were cut to four options into cut)
// and validates them, as build does. False when anything is refused, fewer than a test
// included; every refusal is in errors, in the order of the lines.
bool read_source(std::string_view bytes, SourceFormat format, const CodePage* cp,
                 std::vector<SourceQuestion>* questions, std::vector<Finding>* errors,
                 const AskChoices& choices = {}, std::vector<PassedOver>* passed = nullptr,
                 std::int64_t* cut = nullptr);
}  // namespace quizgate
