// Texts of Moodle's editors on a text screen: tables of input and the lines shown, then
// the refusals with their line.
#include "render.h"

#include <gtest/gtest.h>

namespace quizgate {
namespace {

using Lines = std::vector<std::string>;

// The text inside n elements, opened by open and closed by close.
std::string nested(int n, const std::string& open, std::string_view inside,
                   const std::string& close) {
  std::string out;
  for (int i = 0; i < n; ++i) out += open;
  out += inside;
  for (int i = 0; i < n; ++i) out += close;
  return out;
}

struct Case {
  const char* name;
  TextFormat format;
  std::string text;
  Lines lines;
};

const TextFormat kHtml = TextFormat::kHtml, kAuto = TextFormat::kMoodleAuto,
                 kMd = TextFormat::kMarkdown, kPlain = TextFormat::kPlain;

const Case kCases[] = {
    // HTML as a browser lays it out.
    {"inline markup dropped, blanks collapsed",
     kHtml,
     "  <p dir=\"ltr\">What  does\n <b>sizeof</b>(<code>int*</code>)\tgive?</p>  ",
     {"What does sizeof(int*) give?"}},
    {"entities decoded",
     kHtml,
     "<p>&lt;x&gt; &amp; &quot;y&quot; &eacute;t&eacute; &#8364;5 &#x3b1;</p>",
     {"<x> & \"y\" été €5 α"}},
    {"an unknown entity stays as written", kHtml, "a &nosuch; b", {"a &nosuch; b"}},
    // Found by fuzzing: libxml2 drops a form feed, which joined the words beside it.
    {"a form feed is a blank", kHtml, "one\ftwo \f three", {"one two three"}},
    {"no-break spaces are blanks that do not collapse", kHtml, "a&nbsp;&nbsp;b&nbsp;", {"a  b"}},
    {"paragraphs apart by an empty line",
     kHtml,
     "<p>One</p>\n<p>Two</p><h3>Three</h3>",
     {"One", "", "Two", "", "Three"}},
    {"div and br break lines",
     kHtml,
     "<div>a</div><div>b<br>c<br><br>d</div>e",
     {"a", "b", "c", "", "d", "e"}},
    {"a br at the end of a paragraph adds no line", kHtml, "<p>a<br></p><p>b</p>", {"a", "", "b"}},
    {"text beside blocks", kHtml, "lead<div>x</div>tail", {"lead", "x", "tail"}},
    {"pre keeps lines and blanks, not its first line end",
     kHtml,
     "<p>Code:</p><pre>\nint  x = 1;\n\n\tif (x &lt; 2) {}\n</pre>after",
     {"Code:", "", "int  x = 1;", "", "\tif (x < 2) {}", "", "after"}},
    {"lists as lines",
     kHtml,
     "<ul><li>one</li><li>two <i>2</i></li></ul><ol><li>x</li><li>y</li></ol>",
     {"- one", "- two 2", "", "1. x", "2. y"}},
    {"ordered list types, start and value",
     kHtml,
     "<ol type=\"A\" start=\"3\"><li>c</li><li value=\"9\">i</li></ol>"
     "<ol type=\"i\"><li>a</li><li>b</li><li>c</li><li>d</li></ol>",
     {"C. c", "I. i", "", "i. a", "ii. b", "iii. c", "iv. d"}},
    {"nested lists indented, continuation lines under the text",
     kHtml,
     "<ul><li>a<br>more<ol><li>x</li></ol></li><li>b</li></ul>",
     {"- a", "  more", "  1. x", "- b"}},
    {"block quote indented",
     kHtml,
     "<p>He said:</p><blockquote><p>No.</p></blockquote>",
     {"He said:", "", "  No."}},
    {"a link as its text",
     kHtml,
     "See <a href=\"https://example.org/\">the page</a>.",
     {"See the page."}},
    {"superscript and subscript",
     kHtml,
     "x<sup>2</sup> + y<sup>n+1</sup> = H<sub>2</sub>O and a<sub>i, j</sub>",
     {"x^2 + y^(n+1) = H_2O and a_(i, j)"}},
    {"script, style, hidden and comments show nothing",
     kHtml,
     "<style>p{color:red}</style><script>alert(1)</script><p hidden>secret</p>a<!-- c -->b"
     "<input type=\"hidden\" value=\"v\">",
     {"ab"}},
    {"control characters dropped",
     kHtml,
     "a\x01\x1b[31mb\xc2\x9b"
     "c",
     {"a[31mbc"}},
    {"a table as rows of cells, a rule under its header",
     kHtml,
     "<table><caption>Sizes</caption><thead><tr><th>Type</th><th>Bytes</th></tr></thead>"
     "<tbody><tr><td>char</td><td>1</td></tr><tr><td>long long</td><td><b>8</b></td></tr>"
     "</tbody></table>",
     {"Sizes", "Type      | Bytes", "----------+------", "char      | 1", "long long | 8"}},
    {"a table's short rows padded",
     kHtml,
     "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
     {"a | b", "c"}},
    {"a table of 78 columns fits",
     kHtml,
     "<table><tr><td>" + std::string(40, 'x') + "</td><td>" + std::string(35, 'y') +
         "</td></tr></table>",
     {std::string(40, 'x') + " | " + std::string(35, 'y')}},
    {"nothing to show", kHtml, "<p> </p><br><div></div>", {}},
    {"a whole document",
     kHtml,
     "<!DOCTYPE html><html><head><title>T</title><meta charset=\"latin1\"></head>"
     "<body><p>Body é</p></body></html>",
     {"Body é"}},

    // Moodle's auto-format: a line end is a break, except next to a tag.
    {"auto-format line ends",
     kAuto,
     "First line\nsecond  line\n\nafter an empty one",
     {"First line", "second line", "", "after an empty one"}},
    {"auto-format line ends next to tags are blanks",
     kAuto,
     "Pick\n<b>one</b>\nof these:\n<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\nend",
     {"Pick one of these:", "", "- a", "- b", "", "end"}},
    {"auto-format blanks between tags vanish", kAuto, "<b>a</b> <i>b</i>", {"ab"}},

    // Markdown.
    {"markdown emphasis and code",
     kMd,
     "Some *emph*, **strong** and `code`\ncontinued",
     {"Some emph, strong and code continued"}},
    {"markdown paragraphs, hard break, headings",
     kMd,
     "# Title\n\nOne  \ntwo\n\nThree",
     {"Title", "", "One", "two", "", "Three"}},
    {"markdown tight and ordered lists",
     kMd,
     "- a\n- b\n  - c\n\n3. x\n4. y\n",
     {"- a", "- b", "  - c", "", "3. x", "4. y"}},
    {"markdown code block",
     kMd,
     "Look:\n\n    int x;\n      x++;\n",
     {"Look:", "", "int x;", "  x++;"}},
    {"markdown raw HTML", kMd, "A <span>raw</span> &amp; &copy;", {"A raw & ©"}},

    // What is markup: every tag HTML defines (old ones too), custom elements, an office
    // program's prefixed tags; a < before no letter, and what comments and scripts hold,
    // are no tags.
    {"tags HTML defines, old and new",
     kHtml,
     "<p><font color=\"red\">a</font> <tt>b</tt> <mark>c</mark> <bdi>d</bdi><wbr></p>",
     {"a b c d"}},
    {"a custom element and an office program's tag",
     kHtml,
     "<p><my-note>a</my-note> <st1:place>b</st1:place></p>",
     {"a b"}},
    {"a < that starts no tag", kAuto, "1 < 2, 3<=4, a <- b, <>", {"1 < 2, 3<=4, a <- b, <>"}},
    {"made-up tags in a comment, a script and an attribute",
     kHtml,
     "<!-- <x> --><script>if (a<b) f();</script><p title=\"<y>\">z</p>",
     {"z"}},
    {"a tag in Markdown's code is text",
     kMd,
     "Use `<vector>` or\n\n    <map>\n",
     {"Use <vector> or", "", "<map>"}},

    // Nesting that an editor may write, with html and body still under the bound.
    {"nested elements", kHtml, nested(97, "<div>", "deep", "</div>") + " after", {"deep", "after"}},

    // Plain text.
    {"plain text as it stands",
     kPlain,
     "\n\n  <b>x</b>  y \r\n\r\n\tz\t\n\n",
     {"  <b>x</b>  y", "", "\tz"}},
};

TEST(Render, ShowsTextsAsLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Lines lines{"stale"};
    std::string why = "stale";
    int line = -1;
    EXPECT_TRUE(render_text(c.format, c.text, &lines, &why, &line)) << line << ": " << why;
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(why, "");
    EXPECT_EQ(line, 0);
  }
}

// Most texts are laid out without libxml2's parser: what the parser's tree gives.
TEST(Render, SimpleTextsShowAsTheParserShowsThem) {
  std::vector<std::string> texts = {
      "<p>What is <b>1</b> &amp; <i>2</i>?</p>\n<p>Pick&nbsp;one.</p>",
      "  a  <b> b </b>  <span>c</span>\n\nd  ",
      "one\ntwo<br>three<br/>four<br />\n five",
      "<p dir=\"ltr\" style=\"text-align: left;\">x</p> <p>y</p>",
      "<b>a</b> <i>b</i><span> </span>c<code>  d</code>",
      "\n<p>\n  line\n  two\n</p>\n",
      "a\n&amp;\nb",
      "&quot;q&quot; &lt;x&gt; &gt;",
      // Inline elements nested deeper than the simple layout takes, which the parser takes.
      "a " + nested(80, "<b>", "deep", "</b>") + " b",
  };
  for (const Case& c : kCases) texts.push_back(c.text);
  for (const std::string& t : texts) {
    for (TextFormat f : {kHtml, kAuto}) {
      SCOPED_TRACE(t);
      Lines fast, slow;
      std::string why_fast, why_slow;
      int at_fast = 0, at_slow = 0;
      bool ok_fast = render_text(f, t, &fast, &why_fast, &at_fast);
      bool ok_slow = render_text_by_parser(f, t, &slow, &why_slow, &at_slow);
      EXPECT_EQ(ok_fast, ok_slow);
      EXPECT_EQ(fast, slow);
      EXPECT_EQ(why_fast, why_slow);
      EXPECT_EQ(at_fast, at_slow);
    }
  }
}

struct Refusal {
  const char* name;
  TextFormat format;
  std::string text;
  int line;            // 0: not known
  const char* reason;  // part of the refusal
};

const Refusal kRefusals[] = {
    {"an image", kHtml, "<p>Which\nbird is\n<img src=\"@@PLUGINFILE@@/bird.png\" alt=\"bird\"></p>",
     3, "an image (\"bird.png\"), which a text screen cannot show"},
    {"an image in a list", kHtml, "<ul><li>a</li>\n<li><img src=\"x.gif\"></li></ul>", 2,
     "an image (\"x.gif\")"},
    {"a sound", kHtml, "<audio controls src=\"a.mp3\"></audio>", 1, "a sound (\"a.mp3\")"},
    {"a video", kHtml, "<p>\n\n<video><source src=\"v.mp4\"></video></p>", 3, "a video"},
    {"an embedded page", kHtml, "<iframe src=\"https://example.org\"></iframe>", 1,
     "an embedded page"},
    {"a drawing", kHtml, "<svg width=\"10\"><circle r=\"4\"/></svg>", 1, "a drawing (svg)"},
    {"a formula", kHtml, "<math><mi>x</mi></math>", 1, "a formula in MathML"},
    {"a form field", kHtml, "Name: <input type=\"text\">", 1, "a form field"},
    {"a link to a file of the question", kHtml,
     "Read <a href=\"@@PLUGINFILE@@/notes.pdf\">the notes</a>", 1,
     "a link to a file of the question (\"notes.pdf\"), which a text screen cannot open"},
    {"a table too wide", kHtml,
     "<table>\n<tr><td>" + std::string(40, 'x') + "</td><td>" + std::string(36, 'y') +
         "</td></tr></table>",
     1, "a table 79 columns wide; a line holds 78"},
    {"a table of joined cells", kHtml, "<table><tr><td colspan=\"2\">x</td></tr></table>", 1,
     "a table with joined cells"},
    {"a table in a table", kHtml,
     "<table><tr><td>\n<table><tr><td>x</td></tr></table></td></tr></table>", 2,
     "a table inside a table"},
    {"an image in a cell", kHtml, "<table><tr><td><img src=\"c.png\"></td></tr></table>", 1,
     "an image (\"c.png\")"},
    {"an image in a superscript", kHtml, "x<sup><img src=\"s.png\"></sup>", 1, "an image"},
    {"a long address shortened", kHtml,
     "<img src=\"https://example.org/a/very/long/path/to/some/picture.png\">", 1,
     "an image (\"https://example.org/a/very/long/path/...\")"},
    {"an image in auto-format", kAuto, "one\ntwo\n<img src=\"a.png\">", 3, "an image"},
    {"a markdown image", kMd, "Look\n\nat this:\n![a bird](bird.png)", 3,
     "an image (\"bird.png\")"},
    {"an image in raw HTML in markdown", kMd, "text\n\n<div>\n<img src=\"b.png\">\n</div>", 0,
     "an image (\"b.png\")"},
    {"a tag HTML does not define", kHtml, "<p>Use\nstd::vector<int> here</p>", 2,
     "<int> is not a tag HTML defines, and would not show: write &lt; for it"},
    {"an end tag HTML does not define", kAuto, "a\nb </Iostream>", 2, "</Iostream> is not a tag"},
    {"a tag HTML does not define beside the drawings", kHtml, "<svg><circle r=\"4\"/></svg>", 1,
     "a drawing (svg)"},
    {"a tag HTML does not define in Markdown", kMd, "Is <x> a tag?", 0, "<x> is not a tag"},
    // Nesting deeper than the renderer walks; from 256 libxml2 would drop the rest.
    {"blocks nested too deep", kHtml, "a\n" + nested(300, "<div>", "deep", "</div>") + " after", 2,
     "elements nested more than 100 deep, which a text screen cannot lay out"},
    {"inline elements nested too deep", kHtml, nested(300, "<span>", "deep", "</span>"), 1,
     "elements nested more than 100 deep"},
    {"quotes nested too deep in Markdown", kMd, "a\n\n" + std::string(300, '>') + " deep", 3,
     "elements nested more than 100 deep"},
    // Found by fuzzing: libxml2 drops the characters XML lacks.
    {"U+FFFF in HTML", kAuto, "a\nb\xef\xbf\xbf", 2, "U+FFFF, which is no character"},
    {"invalid UTF-8", kHtml, "ok\n\xff", 2, "not valid UTF-8"},
    {"a zero byte", kMd, std::string("a\0b", 3), 1, "a zero byte"},
    {"invalid UTF-8 in plain text", kPlain, "\xc3(", 1, "not valid UTF-8"},
};

TEST(Render, RefusesWhatATextScreenCannotShow) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    Lines lines{"stale"};
    std::string why;
    int line = -1;
    EXPECT_FALSE(render_text(c.format, c.text, &lines, &why, &line));
    EXPECT_TRUE(lines.empty());
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(line, c.line) << why;
  }
}

TEST(Render, PlainLinesKnowTheirLines) {
  std::vector<int> numbers;
  EXPECT_EQ(plain_lines("\r\n\nfirst\r\rthird \n", &numbers), (Lines{"first", "", "third"}));
  EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(plain_lines(" \n\t\n", &numbers), Lines{});
  EXPECT_TRUE(numbers.empty());
}

}  // namespace
}  // namespace quizgate
