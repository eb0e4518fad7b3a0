// A test written as GIFT, for Moodle's importer and for the GIFT reader to read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "question.h"

namespace quizgate {

// The questions as GIFT: the comment that keeps the options in the bank's order
// (kKeepOrderComment), then each question as plain text ("[plain]", so
// that Moodle shows "<" and "&" as they are) on one line, its lines joined by \n, and its
// four answers in their order on lines of their own, "=" before the right one and "~"
// before the others. GIFT's special characters ~ = # { } : and \ are escaped with \, and
// TeX delimiters are written as escape_tex_math writes them, so that the build renders them
// back to the same text. A question whose answer is not 0..3 is written with no right
// answer, which no reader takes.
std::string gift_text(const std::vector<SourceQuestion>& questions);

// gift_text a question at a time, for a test of any size: the head, then each question.
std::string gift_head();
void append_gift_question(const SourceQuestion& q, std::string* out);

}  // namespace quizgate
