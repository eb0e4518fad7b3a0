// Moodle's Aiken format: a question's lines, its options "A." to "D." and "ANSWER: X",
// read; aiken_writer.h writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "question.h"

namespace quizgate {

// Reads the questions of a test in Aiken format as Moodle reads them: labels "A." or "A)"
// with or without a blank after them, and the ANSWER: line, each with its blanks trimmed,
// and the first letter after "ANSWER:". A question's text may span lines, which keep their
// indentation. validate_questions checks what a bank needs of them. False when a line is
// refused; every refusal is in errors, with its line.
bool read_aiken(std::string_view bytes, std::vector<SourceQuestion>* questions,
                std::vector<Finding>* errors);

// Whether a line, its blanks trimmed, would read back as an option or an answer line.
bool looks_like_a_label(std::string_view line);

}  // namespace quizgate
