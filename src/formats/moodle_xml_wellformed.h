// Whether a Moodle XML file is well-formed XML, as libxml2 reports it: the refusals of a
// file that is not, the same whether it was read whole or in parts.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>
#include <vector>

#include "finding.h"

namespace quizgate {

// How a refusal of a file that is not well-formed XML starts; libxml2's words follow.
constexpr std::string_view kNotWellFormed = "not well-formed XML";

// Every report libxml2 makes of the file at path that says it is not well-formed, into
// errors, as read_moodle_xml gives them, from the file read as one stream that keeps
// nothing of it: none for a well-formed file. False, with err set, when path cannot be read.
bool moodle_xml_file_errors(const std::string& path, std::vector<Finding>* errors,
                            std::string* err);

// The options of every parse of a Moodle XML file: no network, line numbers past 65,535,
// and libxml2's reports to the handlers given, never to standard error.
constexpr int kMoodleXmlParseOptions =
    XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Adds libxml2's report e to the std::vector<Finding> at errors as a refusal (kNotWellFormed,
// libxml2's message and line); a warning adds nothing. A handler for libxml2's callbacks.
void add_xml_error(void* errors, xmlErrorPtr e);

// Every report libxml2's parser makes of a document that is not well-formed, into errors,
// from a parse that keeps no tree (only the document's own declarations), the bytes given by
// read(source, buffer, size), which returns how many it gave, 0 at the end, or -1.
void well_formedness_errors(xmlInputReadCallback read, void* source, std::vector<Finding>* errors);

}  // namespace quizgate
