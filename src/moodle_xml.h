// Moodle XML, the format of Moodle's question bank export: the multiple-choice questions
// with one right answer and four answers read from it, and a test written as it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source.h"

namespace quizgate {

// Reads a test in Moodle XML with libxml2. Each <question type="multichoice"> with
// <single>true</single> (or none) and exactly four <answer>s, one with fraction 100 and the
// others 0 or less, becomes a question; its texts are shown as their format says (html,
// moodle_auto_format, plain_text, markdown). Categories are passed over. Every other
// question is refused with its name and line, as is a file that is not well-formed XML,
// with libxml2's line and message. False when anything is refused; every refusal is in
// errors. shuffle, when given, gets for each question whether its answers are to be
// shuffled (<shuffleanswers>; false when it is absent, as Moodle reads it).
bool read_moodle_xml(std::string_view bytes, std::vector<SourceQuestion>* questions,
                     std::vector<SourceMessage>* errors, std::vector<bool>* shuffle = nullptr);

// The questions as Moodle XML that Moodle's importer and read_moodle_xml both read back to
// the same questions: plain_text texts, one answer of fraction 100, answers in their order
// (<shuffleanswers>false</shuffleanswers>). A question's name is the first line of its
// text, shortened. A question whose answer is not 0..3 is written with no right answer,
// which neither reader takes. Characters XML cannot hold are written as U+FFFD.
std::string moodle_xml_text(const std::vector<SourceQuestion>& questions);

}  // namespace quizgate
