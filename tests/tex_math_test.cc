// TeX formulas in a question's text, as a text screen shows them.
#include "tex_math.h"

#include <gtest/gtest.h>

#include <string>

namespace quizgate {
namespace {

bool any(std::string_view) {
  return true;
}
// A bank that holds only ASCII and Latin-1's ² and ° (as CP850 does, roughly).
bool latin(std::string_view ch) {
  return ch == "²" || ch == "°" || ch == "±" || ch == "×";
}
bool ascii(std::string_view) {
  return false;
}

TEST(TexMath, RendersWhatAScreenCanShow) {
  struct Case {
    const char* source;
    bool (*holds)(std::string_view);
    const char* shown;
    int rendered, kept;
  };
  const Case cases[] = {
      {"The force is \\(Mg\\).", any, "The force is Mg.", 1, 0},
      {"\\(v^2\\) and \\(x_{12}\\)", any, "v² and x₁₂", 2, 0},
      {"\\(v^2\\) and \\(x_{12}\\)", ascii, "v^2 and x_(12)", 2, 0},
      {"\\(v^{10}\\)", latin, "v^(10)", 1, 0},  // half a superscript is none
      {"$$\\frac{a+b}{2}$$", any, "(a+b)/2", 1, 0},
      {"\\[\\frac{1}{2} \\cdot \\pi r^2\\]", any, "1/2 · πr²", 1, 0},
      {"\\(\\sqrt{x+1} \\le \\sqrt 2\\)", any, "√(x+1) ≤ √2", 1, 0},
      {"\\(\\sqrt{x+1} \\le 3\\)", ascii, "sqrt(x+1) <= 3", 1, 0},
      {"\\(\\alpha + \\beta \\neq \\gamma\\)", ascii, "alpha + beta != gamma", 1, 0},
      {"\\(90^\\circ\\), \\(45^{\\circ}\\)", any, "90°, 45°", 2, 0},
      {"\\(a \\times b \\pm c\\)", latin, "a × b ± c", 1, 0},
      {"\\(x \\geq 0, x < \\infty\\)", any, "x ≥ 0, x < ∞", 1, 0},
      {"\\(\\text{speed} = \\frac{d}{t}\\)", any, "speed = d/t", 1, 0},
      {"[TeX]H_2O[/tex] is water", any, "H₂O is water", 1, 0},
      {"\\(\\sin x + \\left( y \\right)\\)", any, "sin x + ( y )", 1, 0},
      {"\\(x \\in [0, 1]\\)", any, "x ∈ [0, 1]", 1, 0},
      {"\\(a - b\\)", any, "a − b", 1, 0},
      // What it does not know stays as the author wrote it, delimiters and all.
      {"\\(\\int_0^1 f\\) and \\(y^2\\)", any, "\\(\\int_0^1 f\\) and y²", 1, 1},
      {"\\(\\begin{matrix} a & b \\end{matrix}\\)", any,
       "\\(\\begin{matrix} a & b \\end{matrix}\\)", 0, 1},
      {"\\(\\frac{1}\\)", any, "\\(\\frac{1}\\)", 0, 1},
      {"\\(x^{2\\)", any, "\\(x^{2\\)", 0, 1},
      // No formula: an opening without its closing, a price in dollars.
      {"costs $5, or \\(x", any, "costs $5, or \\(x", 0, 0},
      {"array[tex] and a[1]", any, "array[tex] and a[1]", 0, 0},
  };
  for (const Case& c : cases) {
    std::string line = c.source;
    TexMath got = render_tex_math(&line, c.holds);
    EXPECT_EQ(line, c.shown) << c.source;
    EXPECT_EQ(got.rendered, c.rendered) << c.source;
    EXPECT_EQ(got.kept, c.kept) << c.source;
    EXPECT_EQ(has_tex_math(c.source), c.rendered + c.kept > 0) << c.source;
  }
}

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A formula nested deeper than any author writes stays as its source, as one with an
// unknown command does, and the formulas beside it are still rendered; one nested as deep
// as a real formula is rendered.
TEST(TexMath, KeepsFormulasNestedTooDeep) {
  struct Case {
    const char* name;
    std::string formula;  // between $$ and $$
    const char* shown;    // when rendered; nullptr: kept
  };
  const Case cases[] = {
      {"groups", repeated("{", 20000) + "x" + repeated("}", 20000), nullptr},
      {"superscripts", repeated("x^{", 20000) + "x" + repeated("}", 20000), nullptr},
      {"roots", repeated("\\sqrt{", 9000) + "x" + repeated("}", 9000), nullptr},
      {"roots' indexes", repeated("\\sqrt[", 9000) + "x" + repeated("]2", 9000), nullptr},
      {"fractions", repeated("\\frac{", 9000) + "x" + repeated("}{2}", 9000), nullptr},
      {"fractions without groups", repeated("\\frac1", 20000) + "2", nullptr},
      {"texts without groups", repeated("\\text", 20000) + "x", nullptr},
      {"groups as deep as a formula gets", repeated("{", 50) + "x" + repeated("}", 50), "x"},
      {"superscripts as deep as a formula gets", "e^{-x^{2^{n}}}", "e^(−x^(2ⁿ))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string formula = "$$" + c.formula + "$$";
    std::string line = "a " + formula + " b \\(y^2\\)";
    TexMath got = render_tex_math(&line, any);
    if (c.shown) {
      EXPECT_EQ(line, std::string("a ") + c.shown + " b y²");
      EXPECT_EQ(got.rendered, 2);
    } else {
      EXPECT_EQ(line, "a " + formula + " b y²");
      EXPECT_EQ(got.rendered, 1);
      EXPECT_EQ(got.kept, 1);
    }
  }
}

// What a build shows may hold delimiters that a formula's rendering left, which a source
// would read as a formula again: the export's escape renders back to the line, and leaves
// a line that holds no formula to render as it is.
TEST(TexMath, EscapedLinesRenderBackToThemselves) {
  struct Case {
    const char* line;
    bool changed;  // whether the escape changes it
  };
  const Case cases[] = {
      {"$$x$$ costs $5", true},
      {"$$$~$$$$^\\$$+$$", true},
      {"\\(a\\) [TeX]b[/tex] \\[c\\] \\\\(d\\)", true},
      {"\\(\\int f\\) and $$x$$ and \\(", true},  // a formula kept beside one rendered
      {"\\(\\int_0^1 f\\)", false},               // kept: read again, kept again
      {"costs $5, or \\(x, array[tex]", false},   // no formula at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string escaped = escape_tex_math(c.line);
    EXPECT_EQ(escaped != c.line, c.changed) << escaped;
    std::string again = escaped;
    render_tex_math(&again, ascii);
    EXPECT_EQ(again, c.line) << escaped;
  }
}

}  // namespace
}  // namespace quizgate
