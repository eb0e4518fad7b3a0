// Moodle's GIFT format: the multiple-choice questions among its kinds.
#pragma once

#include <string_view>
#include <vector>

#include "source.h"

namespace quizgate {

// A comment that says a GIFT file's options are in the order a bank should keep, as the
// tools' own export writes it; without it, GIFT's answers are shuffled, as Moodle does.
constexpr char kKeepOrderComment[] = "// quizgate: options in the bank's order";

// Reads the multiple-choice questions of a test in GIFT format; other kinds of question
// are refused with their line. validate_questions checks what a bank needs of them.
bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<SourceMessage>* errors);

}  // namespace quizgate
