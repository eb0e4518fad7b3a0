// Moodle XML, the format of Moodle's question bank export: the multiple-choice questions
// with one right answer and four answers read from it. Where a file may be cut into parts
// is moodle_xml_parts.h's, whether it is well-formed moodle_xml_wellformed.h's, and a test
// written as it moodle_xml_writer.h's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "categories.h"
#include "question.h"

namespace quizgate {

// Reads a test in Moodle XML with libxml2's streaming reader, a question at a time. Each <question
// type="multichoice"> becomes a question, its <answer>s with fraction 100 its right answers (the
// others 0 or less; with <single>false</single>, exactly one of 100), an answer without a text
// dropped as Moodle drops it; a type="truefalse" one becomes a true-false question; its texts are
// shown as their format says (html, moodle_auto_format, plain_text, markdown), and its shuffle
// flag is <shuffleanswers> (false when absent, as Moodle reads it). Categories go to categories,
// when given. Every other question comes with passed_over set, to be passed over; a file that is
// not well-formed XML is refused, with libxml2's line and message. How many answers a question has
// is left to validate_questions. False when anything is refused; every refusal is in errors.
bool read_moodle_xml(std::string_view bytes, std::vector<SourceQuestion>* questions,
                     std::vector<Finding>* errors, std::vector<CategoryMark>* categories = nullptr);

// The phases of reading one question, each a function of what the one before gives: what
// the file gives of a <question>, gathered as plain data a question at a time, then its
// kind and flags, its fractions and its texts.

// An element's character data as the file gives it.
struct XmlText {
  bool present = false;
  int line = 0;       // of the element (or of the one that should hold it)
  std::string value;  // its text and CDATA sections
  std::string error;  // why it cannot be read (an element or an entity inside), or empty
};

struct XmlAttribute {
  bool present = false;
  std::string value;
};

struct MoodleXmlAnswer {
  int line = 0;
  XmlAttribute fraction, format;
  XmlText text;  // its <text>
};

// A <question> element: the first of each child element that matters, every <answer>.
struct MoodleXmlQuestion {
  int line = 0;
  XmlAttribute type;
  XmlText name;                 // <name><text>
  XmlText single, shuffle;      // <single>, <shuffleanswers>
  XmlText image, image_base64;  // Moodle 1.9's image beside the text
  bool has_text = false;        // there is a <questiontext>
  XmlAttribute text_format;     // its format
  XmlText text;                 // its <text>
  std::vector<MoodleXmlAnswer> answers;
  XmlText category;  // a category's <category><text>: its path
};

// How refusals name q: its <name> quoted, "a question without a name", or "a question"
// when the name cannot be read.
std::string moodle_question_name(const MoodleXmlQuestion& q);

// 1. A category is passed over; a multiple-choice question is taken, its <shuffleanswers>
// in *shuffle (false when absent, as Moodle reads it) and its <single> in *single (one of
// several answers to choose is refused when single is null); a true-false one is read as
// such; a question of any other type is one to pass over (*refusal says what it is); a
// question without a type or with a flag that cannot be read is refused, with *refusal set
// (its line 0 where the question's own line is meant).
enum class MoodleXmlKind { kCategory, kMultipleChoice, kTrueFalse, kPassedOver, kRefused };
MoodleXmlKind read_moodle_kind(const MoodleXmlQuestion& q, bool* shuffle, Finding* refusal,
                               bool* single = nullptr);

// The word build's summary counts a type of question under that every reader shares
// ("short-answer" for shortanswer), or null where the type's own name serves.
const char* moodle_kind_word(std::string_view type);

// Whether every answer's fraction, where it has one, is a number and a grade Moodle accepts
// (moodle_grade); false, with *refusal at the first answer that is not, else.
bool moodle_grades(const std::vector<MoodleXmlAnswer>& answers, Finding* refusal);

// 2. The answers' fractions: *right is the first of 100 (or -1), *rights how many are 100.
// False, with *refusal, for a fraction moodle_grades refuses; false too, with the
// kind in *pass_over (when given: else it is refused), for one above 0 and not 100 (partial
// credit) and, when not single, for anything but exactly one of 100 and none else above 0.
bool read_moodle_fractions(const std::vector<MoodleXmlAnswer>& answers, int* right, int* rights,
                           Finding* refusal, bool single = true, std::string* pass_over = nullptr);

// 3. The question's text and options into sq, each trimmed as Moodle trims it and shown as
// its format says (an answer without one takes the text's; a text without one is HTML).
// False, with *refusal, for a text the file cannot give (an element or entity in it); false
// too, with the kind in *pass_over (when given: else it is refused), for a text a screen
// cannot show or that shows nothing.
bool render_moodle_texts(const MoodleXmlQuestion& q, SourceQuestion* sq, Finding* refusal,
                         std::string* pass_over = nullptr);

// The phases in turn: the question taken into questions, or its refusal, named, into errors;
// a category into categories, when given.
void take_moodle_question(const MoodleXmlQuestion& q, std::vector<SourceQuestion>* questions,
                          std::vector<Finding>* errors,
                          std::vector<CategoryMark>* categories = nullptr);

// read_moodle_xml of a document in parts of at least `part` bytes each as MoodleXmlCuts
// finds them, or whole for 0 (a part that build has cut already, whose lines are few).
bool read_moodle_xml_parts(std::string_view bytes, size_t part,
                           std::vector<SourceQuestion>* questions, std::vector<Finding>* errors,
                           std::vector<CategoryMark>* categories = nullptr);

}  // namespace quizgate
