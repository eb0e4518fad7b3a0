// Moodle's GIFT format: the multiple-choice questions among its kinds.
#pragma once

#include <string_view>
#include <vector>

#include "source.h"

namespace quizgate {

// Reads the multiple-choice questions of a test in GIFT format; other kinds of question
// are refused with their line. validate_questions checks what a bank needs of them.
bool read_gift(std::string_view bytes, std::vector<SourceQuestion>* questions,
               std::vector<SourceMessage>* errors);

}  // namespace quizgate
