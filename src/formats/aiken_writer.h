// A question written in Moodle's Aiken format, for the Aiken reader to read back.
#pragma once

#include <string>

#include "question.h"

namespace quizgate {

// The question as Aiken source, with the answer letter, or "?" when it names none. TeX
// delimiters are written as escape_tex_math writes them, so that the build renders them
// back to the same text.
std::string aiken_text(const SourceQuestion& q);

}  // namespace quizgate
