// A test written as Moodle XML, for Moodle's importer and for the Moodle XML reader to read
// back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "question.h"

namespace quizgate {

// The questions as Moodle XML that Moodle's importer and read_moodle_xml both read back to
// the same questions, where moodle_xml_carries them: plain_text texts (a text that starts
// with a blank, which Moodle would trim, as HTML's <pre>), one answer of fraction 100,
// answers in their order (<shuffleanswers>false</shuffleanswers>). A question's name is the
// first line of its text, shortened. A question whose answer is not 0..3 is written with no
// right answer, which neither reader takes. Characters XML cannot hold are written as
// U+FFFD. TeX delimiters are written as escape_tex_math writes them, so that the build
// renders them back to the same text.
std::string moodle_xml_text(const std::vector<SourceQuestion>& questions);

// Whether moodle_xml_text writes q so that it reads back the same: not when its text starts
// with a blank (kept only in HTML's <pre>) and holds what HTML shows otherwise (DEL, the
// C1 controls, a no-break space).
bool moodle_xml_carries(const SourceQuestion& q);

// moodle_xml_text a question at a time, for a test of any size: the head, each question
// with its index (for a name), and the end.
std::string moodle_xml_head();
void append_moodle_xml_question(const SourceQuestion& q, size_t index, std::string* out);
std::string moodle_xml_end();

}  // namespace quizgate
