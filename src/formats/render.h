// Texts as Moodle's editors write them (HTML, Markdown, Moodle's auto-format, plain text)
// turned into the lines of a text screen: UTF-8, no trailing blanks, no empty line first or
// last. What a text screen cannot show (an image, a sound, a video, a form field, a table
// wider than a line) is refused with the reason, since a student could not answer the
// question without it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace quizgate {

enum class TextFormat { kPlain, kHtml, kMoodleAuto, kMarkdown };

// The end of the refusal of a tag that HTML does not define (a "<iostream>" or a
// "std::vector<int>" that the author meant as text), to which a reader adds how its format
// marks a text as plain.
constexpr std::string_view kNotATagMend = "write &lt; for it";

// Each rendering below gives the result of a refusal as the reason, in refusal, and the
// line of the text (1 for its first) where what is refused starts, or 0 when that is not
// known, in refusal_line where given.

// HTML as a browser shows it, read with libxml2's HTML parser: whitespace collapses, block
// elements and <br> break lines, a paragraph, heading, list, table or <pre> stands apart
// by an empty line, entities are decoded, inline markup is dropped (a link shows as its
// text, <sup> as ^2 or ^(n+1), <sub> as _2 or _(i+1)), <pre> keeps its lines and blanks,
// list items start with "- " or their number ("1. ", "a. ", "iv. " by the list's type),
// nested lists and block quotes are indented by two columns, and a table shows as rows of
// cells separated by " | ", with a rule under a header row. Script, style and elements
// marked hidden show nothing; control characters are dropped and a no-break space is a
// blank. A tag that is no markup (not an element HTML defines, old ones included, nor a
// custom element or an office program's prefixed tag) is refused, since a browser would
// drop the author's text.
bool html_to_text(std::string_view html, std::vector<std::string>* lines, std::string* refusal,
                  int* refusal_line = nullptr);

// Moodle's auto-format: HTML in which a line end is a line break, except a line end next to
// a tag, which is a blank, and blanks between two tags, which vanish.
bool moodle_auto_to_text(std::string_view text, std::vector<std::string>* lines,
                         std::string* refusal, int* refusal_line = nullptr);

// Markdown (CommonMark), read with cmark: emphasis markers are dropped, paragraphs, lists,
// code blocks and quotes become lines as the HTML rendering of the same text would, and
// raw HTML in it is taken as HTML.
bool markdown_to_text(std::string_view markdown, std::vector<std::string>* lines,
                      std::string* refusal, int* refusal_line = nullptr);

// Plain text: its lines as they stand (a line end is CR LF, CR or LF), each without
// trailing blanks, without empty lines first or last. numbers, when given, gets the line
// of the text (1 for its first) of each.
std::vector<std::string> plain_lines(std::string_view text, std::vector<int>* numbers = nullptr);
// The same into lines (when given), whose strings are reused, and numbers.
void plain_lines(std::string_view text, std::vector<std::string>* lines, std::vector<int>* numbers);

// Any of the above. Text that is not valid UTF-8, or holds a zero byte, is refused.
bool render_text(TextFormat format, std::string_view text, std::vector<std::string>* lines,
                 std::string* refusal, int* refusal_line = nullptr);

// render_text with every HTML text through libxml2's parser: most texts are laid out
// without it, which must come to the same; for the tests and the fuzzer to show that.
bool render_text_by_parser(TextFormat format, std::string_view text,
                           std::vector<std::string>* lines, std::string* refusal,
                           int* refusal_line = nullptr);

}  // namespace quizgate
