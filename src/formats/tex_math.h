// TeX math, as Moodle's TeX filter finds it in a question's text ($$...$$, \(...\),
// \[...\] and [tex]...[/tex]), turned into characters a text screen shows: Greek
// letters, super- and subscripts, fractions, roots and the common operators. A student
// on the console would otherwise read the formula's source.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quizgate {

// Whether the bank being built can hold the character (one UTF-8 sequence): where it
// cannot, the formula's plain ASCII form is written instead ("v^2", "alpha", "<=").
using HoldsCharacter = std::function<bool(std::string_view)>;

// What render_tex_math did to a line.
struct TexMath {
  int rendered = 0;  // formulas now shown as text
  int kept = 0;      // formulas left as their source: they use what a screen cannot show
};

// Replaces each formula of line that it can render by its text; a formula with a command
// it does not know (an integral's limits, a matrix) stays as the author wrote it, delimiters
// and all, so that nothing is shown half-rendered. A delimiter without its closing one is
// no formula.
TexMath render_tex_math(std::string* line, const HoldsCharacter& holds);

// Whether line holds a formula's delimiters (what render_tex_math renders or keeps).
bool has_tex_math(std::string_view line);

// line as a source writes it, so that render_tex_math gives line back. A line in which
// no formula would be rendered stands as it is; in another, every opening delimiter is
// written as a formula of its own characters ("$$" as "\(\$\$\)"), which renders to
// them and leaves no delimiter behind to be read again.
std::string escape_tex_math(std::string_view line);

}  // namespace quizgate
