#include "render.h"

#include <cmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text.h"
#include "xml_node.h"

namespace quizgate {
namespace {

int line_at(std::string_view s, size_t offset) {
  return 1 + static_cast<int>(std::count(s.begin(), s.begin() + offset, '\n'));
}

// Refuses what no renderer takes: invalid UTF-8 and the zero byte.
bool check_bytes(std::string_view s, std::string* why, int* line) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_length(s, i);
    if (n == 0 || s[i] == '\0') {
      *why = n == 0 ? "not valid UTF-8" : "a zero byte";
      *line = line_at(s, i);
      return false;
    }
    i += n;
  }
  if (s.size() > INT_MAX / 2) {
    *why = "a text too long to read";
    *line = 0;
    return false;
  }
  return true;
}

// The elements the HTML standard defines, with the obsolete ones it still says how to show
// (an old editor's <font> or <center> is markup too), sorted for a binary search.
constexpr std::string_view kHtmlElements[] = {
    "a",       "abbr",       "acronym",  "address",    "applet",   "area",     "article",  "aside",
    "audio",   "b",          "base",     "basefont",   "bdi",      "bdo",      "bgsound",  "big",
    "blink",   "blockquote", "body",     "br",         "button",   "canvas",   "caption",  "center",
    "cite",    "code",       "col",      "colgroup",   "command",  "data",     "datalist", "dd",
    "del",     "details",    "dfn",      "dialog",     "dir",      "div",      "dl",       "dt",
    "em",      "embed",      "fieldset", "figcaption", "figure",   "font",     "footer",   "form",
    "frame",   "frameset",   "h1",       "h2",         "h3",       "h4",       "h5",       "h6",
    "head",    "header",     "hgroup",   "hr",         "html",     "i",        "iframe",   "image",
    "img",     "input",      "ins",      "isindex",    "kbd",      "keygen",   "label",    "legend",
    "li",      "link",       "listing",  "main",       "map",      "mark",     "marquee",  "math",
    "menu",    "menuitem",   "meta",     "meter",      "multicol", "nav",      "nextid",   "nobr",
    "noembed", "noframes",   "noscript", "object",     "ol",       "optgroup", "option",   "output",
    "p",       "param",      "picture",  "plaintext",  "pre",      "progress", "q",        "rb",
    "rp",      "rt",         "rtc",      "ruby",       "s",        "samp",     "script",   "search",
    "section", "select",     "slot",     "small",      "source",   "spacer",   "span",     "strike",
    "strong",  "style",      "sub",      "summary",    "sup",      "svg",      "table",    "tbody",
    "td",      "template",   "textarea", "tfoot",      "th",       "thead",    "time",     "title",
    "tr",      "track",      "tt",       "u",          "ul",       "var",      "video",    "wbr",
    "xmp",
};

static_assert(std::is_sorted(std::begin(kHtmlElements), std::end(kHtmlElements)));

// Whether name (in small letters) is markup: an element HTML defines, a custom element
// (HTML's own rule: a name with a hyphen) or an office program's prefixed tag (<o:p>).
bool is_markup(std::string_view name) {
  if (name.find('-') != std::string_view::npos || name.find(':') != std::string_view::npos)
    return true;
  return std::binary_search(std::begin(kHtmlElements), std::end(kHtmlElements), name);
}

bool is_html_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The end of a tag whose name ends at i: past its '>', a quoted attribute value's '>' passed
// over.
size_t tag_end(std::string_view s, size_t i) {
  while (i < s.size() && s[i] != '>') {
    if (s[i++] != '=') continue;
    while (i < s.size() && is_html_blank(s[i])) ++i;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
      size_t close = s.find(s[i], i + 1);
      if (close == std::string_view::npos) return s.size();
      i = close + 1;
    }
  }
  return i < s.size() ? i + 1 : s.size();
}

// The first tag of s that is no markup, found as a browser finds tags: "<" and a letter (or
// "</" and a letter) start one; comments, "<!...>" and "<?...>" are none, nor is anything a
// script, a style or a drawing or formula (their own languages) holds. True, with the tag as
// written and its offset, when there is one.
bool find_unknown_tag(std::string_view s, std::string* tag, size_t* at) {
  for (size_t i = 0; (i = s.find('<', i)) != std::string_view::npos;) {
    if (s.substr(i, 4) == "<!--") {
      size_t close = s.find("-->", i + 4);
      if (close == std::string_view::npos) return false;
      i = close + 3;
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
      size_t close = s.find('>', i + 1);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    size_t from = i + 1;
    bool end = from < s.size() && s[from] == '/';
    if (end) ++from;
    if (from >= s.size() || !is_letter(s[from])) {
      ++i;
      continue;
    }
    size_t to = from;
    while (to < s.size() && !is_html_blank(s[to]) && s[to] != '/' && s[to] != '>') ++to;
    std::string name(s.substr(from, to - from));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!is_markup(name)) {
      *tag = std::string(s.substr(i, to - i)) + ">";
      *at = i;
      return true;
    }
    i = tag_end(s, to);
    if (!end && (name == "script" || name == "style" || name == "svg" || name == "math")) {
      // Up to the element's end tag, in any case of letters.
      std::string close = "</" + name;
      size_t j = i;
      for (; j + close.size() <= s.size(); ++j) {
        bool same = true;
        for (size_t k = 0; k < close.size() && same; ++k) {
          char c = s[j + k];
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          same = c == close[k];
        }
        if (same) break;
      }
      if (j + close.size() > s.size()) return false;
      i = j;
    }
  }
  return false;
}

bool has_attribute(xmlNodePtr n, const char* name) {
  return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

enum class Kind {
  kInline,     // its content flows with the text around it
  kSkip,       // shows nothing
  kRefuse,     // cannot be shown on a text screen
  kBreak,      // <br>
  kBlock,      // on lines of its own
  kParagraph,  // on lines of its own, apart from its neighbours by an empty line
  kPre,
  kList,
  kItem,
  kQuote,   // indented, apart
  kIndent,  // indented
  kTable,
  kSup,
  kSub,
  kLink,
};

struct Rule {
  std::string_view name;
  Kind kind;
  const char* what;  // for kRefuse
};

constexpr Rule kRules[] = {
    {"head", Kind::kSkip, nullptr},
    {"script", Kind::kSkip, nullptr},
    {"style", Kind::kSkip, nullptr},
    {"title", Kind::kSkip, nullptr},
    {"template", Kind::kSkip, nullptr},
    {"noscript", Kind::kSkip, nullptr},
    {"meta", Kind::kSkip, nullptr},
    {"link", Kind::kSkip, nullptr},
    {"base", Kind::kSkip, nullptr},
    {"img", Kind::kRefuse, "an image"},
    {"image", Kind::kRefuse, "an image"},
    {"picture", Kind::kRefuse, "an image"},
    {"map", Kind::kRefuse, "an image map"},
    {"svg", Kind::kRefuse, "a drawing (svg)"},
    {"canvas", Kind::kRefuse, "a drawing (canvas)"},
    {"math", Kind::kRefuse, "a formula in MathML"},
    {"audio", Kind::kRefuse, "a sound"},
    {"video", Kind::kRefuse, "a video"},
    {"iframe", Kind::kRefuse, "an embedded page"},
    {"frame", Kind::kRefuse, "an embedded page"},
    {"frameset", Kind::kRefuse, "an embedded page"},
    {"object", Kind::kRefuse, "embedded content"},
    {"embed", Kind::kRefuse, "embedded content"},
    {"applet", Kind::kRefuse, "embedded content"},
    {"input", Kind::kRefuse, "a form field"},
    {"select", Kind::kRefuse, "a form field"},
    {"textarea", Kind::kRefuse, "a form field"},
    {"button", Kind::kRefuse, "a form field"},
    {"br", Kind::kBreak, nullptr},
    {"div", Kind::kBlock, nullptr},
    {"center", Kind::kBlock, nullptr},
    {"section", Kind::kBlock, nullptr},
    {"article", Kind::kBlock, nullptr},
    {"aside", Kind::kBlock, nullptr},
    {"header", Kind::kBlock, nullptr},
    {"footer", Kind::kBlock, nullptr},
    {"main", Kind::kBlock, nullptr},
    {"nav", Kind::kBlock, nullptr},
    {"details", Kind::kBlock, nullptr},
    {"summary", Kind::kBlock, nullptr},
    {"dt", Kind::kBlock, nullptr},
    {"figcaption", Kind::kBlock, nullptr},
    {"caption", Kind::kBlock, nullptr},
    {"legend", Kind::kBlock, nullptr},
    {"tr", Kind::kBlock, nullptr},
    {"p", Kind::kParagraph, nullptr},
    {"h1", Kind::kParagraph, nullptr},
    {"h2", Kind::kParagraph, nullptr},
    {"h3", Kind::kParagraph, nullptr},
    {"h4", Kind::kParagraph, nullptr},
    {"h5", Kind::kParagraph, nullptr},
    {"h6", Kind::kParagraph, nullptr},
    {"hr", Kind::kParagraph, nullptr},
    {"dl", Kind::kParagraph, nullptr},
    {"address", Kind::kParagraph, nullptr},
    {"figure", Kind::kParagraph, nullptr},
    {"fieldset", Kind::kParagraph, nullptr},
    {"form", Kind::kParagraph, nullptr},
    {"hgroup", Kind::kParagraph, nullptr},
    {"pre", Kind::kPre, nullptr},
    {"listing", Kind::kPre, nullptr},
    {"xmp", Kind::kPre, nullptr},
    {"ul", Kind::kList, nullptr},
    {"ol", Kind::kList, nullptr},
    {"menu", Kind::kList, nullptr},
    {"dir", Kind::kList, nullptr},
    {"li", Kind::kItem, nullptr},
    {"blockquote", Kind::kQuote, nullptr},
    {"dd", Kind::kIndent, nullptr},
    {"table", Kind::kTable, nullptr},
    {"sup", Kind::kSup, nullptr},
    {"sub", Kind::kSub, nullptr},
    {"a", Kind::kLink, nullptr},
};

const Rule* rule_for(std::string_view name) {
  for (const Rule& r : kRules)
    if (r.name == name) return &r;
  return nullptr;
}

constexpr std::string_view kAttachment = "@@PLUGINFILE@@";

// A short form of a file's address for a message: without Moodle's placeholder for the
// files of a question, at most 40 characters.
std::string short_source(std::string s) {
  if (s.substr(0, kAttachment.size()) == kAttachment) s.erase(0, kAttachment.size());
  if (!s.empty() && s[0] == '/') s.erase(0, 1);
  if (columns(s) > 40) {
    size_t keep = 0, n = 0;
    while (keep < s.size() && n < 37) {
      ++n;
      ++keep;
      while (keep < s.size() && (static_cast<unsigned char>(s[keep]) & 0xc0) == 0x80) ++keep;
    }
    s = s.substr(0, keep) + "...";
  }
  return s;
}

std::string to_roman(long n, bool upper) {
  static const std::pair<int, const char*> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& [value, digits] : kDigits)
    for (; n >= value; n -= value) out += digits;
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string to_letters(long n, bool upper) {
  std::string out;
  for (; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26));
  return out;
}

// The label of item n in a list of the given type ("1", "a", "A", "i", "I").
std::string item_label(long n, char type) {
  if (n >= 1 && n < 4000 && (type == 'i' || type == 'I')) return to_roman(n, type == 'I');
  if (n >= 1 && (type == 'a' || type == 'A')) return to_letters(n, type == 'A');
  return std::to_string(n);
}

bool parse_long(const std::string& s, long* v) {
  std::string_view t = trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  std::string copy(t);
  long n = std::strtol(copy.c_str(), &end, 10);
  if (*end != '\0' || n < -1000000 || n > 1000000) return false;
  *v = n;
  return true;
}

// How deep elements may nest, html and body included. libxml2's parser stops building the
// tree at 256 and drops the rest of the text without a word, and the renderer walks the
// tree by calling itself: a text nested deeper than any editor writes is refused instead.
constexpr int kMaxNesting = 100;

struct List {
  bool ordered;
  char type;
  long next;
};

// Lays out the content of an HTML tree as lines. A block boundary waits (brk) until text
// follows, so that no line is empty for want of text.
struct Renderer {
  bool moodle_auto = false;  // line ends are line breaks
  bool sourcepos = false;    // lines come from data-sourcepos attributes
  bool in_cell = false;
  int depth = 0;  // the elements being laid out, one inside the other

  std::vector<std::string> out;
  std::string cur;
  bool open = false;     // cur is a line begun
  bool content = false;  // cur holds more than its indent
  bool space = false;    // a collapsed blank waits before the next character
  int brk = 0;           // 1: a new line waits; 2: an empty line waits too
  std::string indent;
  std::string marker, marker_base;  // the label of a list item, for its first line
  int pre = 0;
  bool pre_start = false;  // a line end right after <pre> does not count
  std::vector<List> lists;

  bool refused = false;
  std::string refusal;
  int refusal_line = 0;

  Renderer part() const {
    Renderer r;
    r.moodle_auto = moodle_auto;
    r.sourcepos = sourcepos;
    r.in_cell = in_cell;
    r.pre = pre;
    r.depth = depth;
    return r;
  }

  void take_refusal(const Renderer& r) {
    if (r.refused && !refused) {
      refused = true;
      refusal = r.refusal;
      refusal_line = r.refusal_line;
    }
  }

  int line_of(xmlNodePtr n) const {
    if (sourcepos) {
      for (xmlNodePtr p = n; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
        bool present = false;
        std::string pos = attribute(p, "data-sourcepos", &present);
        if (present) return std::atoi(pos.c_str());
      }
      return 0;
    }
    long l = xmlGetLineNo(n);
    return l > 0 && l < INT_MAX ? static_cast<int>(l) : 0;
  }

  void refuse(xmlNodePtr n, std::string why) {
    if (refused) return;
    refused = true;
    refusal = std::move(why);
    refusal_line = line_of(n);
  }

  void begin_line() {
    if (!out.empty() && brk == 2 && !out.back().empty()) out.emplace_back();
    brk = 0;
    if (!marker.empty()) {
      cur = marker_base + marker;
      marker.clear();
    } else {
      cur = indent;
    }
    open = true;
    content = space = false;
  }

  void finish_line() {
    while (!cur.empty() && (cur.back() == ' ' || cur.back() == '\t')) cur.pop_back();
    out.push_back(std::move(cur));
    cur.clear();
    open = content = space = false;
  }

  void block(int n) {
    if (open) finish_line();
    brk = std::max(brk, n);
  }

  void line_break() {
    if (!open) begin_line();
    finish_line();
  }

  void put(std::string_view s) {
    if (!open) begin_line();
    if (space) cur += ' ';
    space = false;
    cur += s;
    content = true;
  }

  void whole_line(std::string_view s) {
    begin_line();
    cur += s;
    content = true;
    finish_line();
  }

  static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  }

  // One character of a text, at s[i] (n bytes), other than a line end.
  void character(std::string_view s, size_t i, size_t n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (n == 1 && (c < 0x20 || c == 0x7f) && c != '\t') return;  // control characters
    if (n == 2 && c == 0xc2) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d < 0xa0) return;            // C1 control characters
      if (d == 0xa0) return put(" ");  // no-break space
    }
    put(s.substr(i, n));
  }

  void text(std::string_view s) {
    if (pre > 0) return pre_text(s);
    size_t begin = 0, end = s.size();
    if (moodle_auto) {
      // Blanks between two tags vanish; a line end next to a tag is a blank.
      if (std::all_of(s.begin(), s.end(), is_blank)) return;
      if (s[0] == '\n' || s[0] == '\r') {
        if (open && content) space = true;
        begin = 1;
      }
      if (end > begin && (s[end - 1] == '\n' || s[end - 1] == '\r')) --end;
    }
    for (size_t i = begin; i < end;) {
      char c = s[i];
      if (moodle_auto && (c == '\n' || c == '\r')) {
        size_t next = i + 1;
        if (next < end && (s[next] == '\n' || s[next] == '\r') && s[next] != c) ++next;
        line_break();
        i = next;
        continue;
      }
      if (is_blank(c)) {
        if (open && content) space = true;
        ++i;
        continue;
      }
      size_t n = utf8_length(s, i);
      if (n == 0) n = 1;  // not reached: the parser gives UTF-8
      character(s, i, n);
      i += n;
    }
    if (moodle_auto && end < s.size() && open && content) space = true;
  }

  void pre_text(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      char c = s[i];
      bool first = pre_start;
      pre_start = false;
      if (c == '\r' || c == '\n') {
        size_t next = i + 1;
        if (c == '\r' && next < s.size() && s[next] == '\n') ++next;
        if (!first) line_break();
        i = next;
        continue;
      }
      size_t n = utf8_length(s, i);
      if (n == 0) n = 1;
      if (c == ' ') {
        put(" ");
      } else {
        character(s, i, n);
      }
      i += n;
    }
  }

  void children(xmlNodePtr n) {
    for (xmlNodePtr c = n->children; c && !refused; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        if (c->content) text(reinterpret_cast<const char*>(c->content));
      } else if (c->type == XML_ELEMENT_NODE) {
        element(c);
      }
    }
  }

  // The content of n as one line of text.
  bool inline_text(xmlNodePtr n, std::string* s) {
    Renderer r = part();
    r.children(n);
    take_refusal(r);
    if (refused) return false;
    if (r.open) r.finish_line();
    *s = joined_lines(r.out);
    return true;
  }

  void element(xmlNodePtr n) {
    if (depth == kMaxNesting)
      return refuse(n, "elements nested more than " + std::to_string(kMaxNesting) +
                           " deep, which a text screen cannot lay out");
    ++depth;
    element_inside(n);
    --depth;
  }

  void element_inside(xmlNodePtr n) {
    pre_start = false;
    if (has_attribute(n, "hidden")) return;
    std::string_view name = name_of(n);
    const Rule* rule = rule_for(name);
    Kind kind = rule ? rule->kind : Kind::kInline;
    switch (kind) {
      case Kind::kInline:
        return children(n);
      case Kind::kSkip:
        return;
      case Kind::kRefuse: {
        if (name == "input" && attribute(n, "type") == "hidden") return;
        std::string why = rule->what;
        std::string src = attribute(n, "src");
        if (src.empty()) src = attribute(n, "data");
        if (!src.empty()) why += " (\"" + short_source(src) + "\")";
        return refuse(n, why + ", which a text screen cannot show");
      }
      case Kind::kBreak:
        return line_break();
      case Kind::kBlock:
        block(1);
        children(n);
        return block(1);
      case Kind::kParagraph:
        block(2);
        children(n);
        return block(2);
      case Kind::kPre:
        block(2);
        ++pre;
        pre_start = true;
        children(n);
        --pre;
        pre_start = false;
        return block(2);
      case Kind::kList: {
        int apart = lists.empty() ? 2 : 1;
        block(apart);
        List l{name == "ol", '1', 1};
        if (l.ordered) {
          std::string type = attribute(n, "type");
          if (type.size() == 1 && std::strchr("1aAiI", type[0])) l.type = type[0];
          long start;
          if (parse_long(attribute(n, "start"), &start)) l.next = start;
        }
        lists.push_back(l);
        children(n);
        lists.pop_back();
        return block(apart);
      }
      case Kind::kItem:
        return item(n);
      case Kind::kQuote:
      case Kind::kIndent: {
        int apart = kind == Kind::kQuote ? 2 : 1;
        block(apart);
        std::string saved = indent;
        indent += "  ";
        children(n);
        block(apart);
        indent = saved;
        return;
      }
      case Kind::kTable:
        return table(n);
      case Kind::kSup:
      case Kind::kSub: {
        std::string s;
        if (!inline_text(n, &s) || s.empty()) return;
        bool word = std::all_of(s.begin(), s.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        put(kind == Kind::kSup ? "^" : "_");
        return put(word ? s : "(" + s + ")");
      }
      case Kind::kLink:
        if (attribute(n, "href").substr(0, kAttachment.size()) == kAttachment)
          return refuse(n, "a link to a file of the question (\"" +
                               short_source(attribute(n, "href")) +
                               "\"), which a text screen cannot open");
        return children(n);
    }
  }

  void item(xmlNodePtr n) {
    block(1);
    if (!marker.empty()) whole_line("");  // an item that holds only a list shows its label
    std::string label = "- ";
    if (!lists.empty() && lists.back().ordered) {
      List& l = lists.back();
      long value;
      if (parse_long(attribute(n, "value"), &value)) l.next = value;
      label = item_label(l.next++, l.type) + ". ";
    }
    std::string saved = indent;
    marker_base = indent;
    marker = label;
    indent += std::string(columns(label), ' ');
    children(n);
    if (!marker.empty()) whole_line("");  // an empty item shows its label
    block(1);
    indent = saved;
  }

  void table(xmlNodePtr t) {
    if (in_cell) return refuse(t, "a table inside a table, which a text screen cannot lay out");
    std::vector<std::vector<std::string>> rows;
    bool header = false;  // the first row is a header
    std::string caption;
    auto row = [&](xmlNodePtr tr) {
      std::vector<std::string> cells;
      bool all_th = true;
      for (xmlNodePtr c = tr->children; c && !refused; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        std::string_view cell = name_of(c);
        if (cell != "td" && cell != "th") continue;
        long span;
        if ((parse_long(attribute(c, "colspan"), &span) && span > 1) ||
            (parse_long(attribute(c, "rowspan"), &span) && span > 1))
          return refuse(c, "a table with joined cells, which a text screen cannot lay out");
        Renderer r = part();
        r.in_cell = true;
        r.children(c);
        take_refusal(r);
        if (r.open) r.finish_line();
        cells.push_back(joined_lines(r.out));
        if (cell == "td") all_th = false;
      }
      if (cells.empty()) return;
      if (rows.empty()) header = all_th;
      rows.push_back(std::move(cells));
    };
    for (xmlNodePtr c = t->children; c && !refused; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      std::string_view part_name = name_of(c);
      if (part_name == "caption") {
        inline_text(c, &caption);
      } else if (part_name == "tr") {
        row(c);
      } else if (part_name == "thead" || part_name == "tbody" || part_name == "tfoot") {
        for (xmlNodePtr r = c->children; r && !refused; r = r->next)
          if (r->type == XML_ELEMENT_NODE && name_of(r) == "tr") row(r);
      }
    }
    if (refused) return;
    size_t ncols = 0;
    for (const auto& r : rows) ncols = std::max(ncols, r.size());
    std::vector<size_t> widths(ncols, 0);
    for (const auto& r : rows)
      for (size_t j = 0; j < r.size(); ++j) widths[j] = std::max(widths[j], columns(r[j]));
    size_t width = columns(marker.empty() ? indent : marker_base + marker);
    for (size_t j = 0; j < ncols; ++j) width += widths[j] + (j ? 3 : 0);
    if (width > static_cast<size_t>(kTextColumns))
      return refuse(t, "a table " + std::to_string(width) + " columns wide; a line holds " +
                           std::to_string(kTextColumns));
    block(2);
    if (!caption.empty()) whole_line(caption);
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string line;
      for (size_t j = 0; j < rows[i].size(); ++j) {
        const std::string& cell = rows[i][j];
        if (j) line += " | ";
        line += cell + std::string(widths[j] - columns(cell), ' ');
      }
      whole_line(line);
      if (i == 0 && header && rows.size() > 1) {
        std::string rule;
        for (size_t j = 0; j < ncols; ++j) rule += (j ? "-+-" : "") + std::string(widths[j], '-');
        whole_line(rule);
      }
    }
    block(2);
  }

  std::vector<std::string> finish() {
    if (open) finish_line();
    auto first =
        std::find_if(out.begin(), out.end(), [](const std::string& l) { return !l.empty(); });
    out.erase(out.begin(), first);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return std::move(out);
  }
};

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

struct ParserFree {
  void operator()(htmlParserCtxtPtr c) const { htmlFreeParserCtxt(c); }
};

// The inline elements that a simple text may hold: those after which libxml2 keeps a blank
// text before the next tag, as it keeps one after text.
constexpr std::string_view kSimpleInline[] = {
    "abbr", "b", "big",  "cite",  "code", "del",    "dfn",    "em", "i", "ins",
    "kbd",  "s", "samp", "small", "span", "strike", "strong", "tt", "u", "var"};

static_assert(std::is_sorted(std::begin(kSimpleInline), std::end(kSimpleInline)));

// The entities a simple text may hold, and their characters.
constexpr std::pair<std::string_view, std::string_view> kSimpleEntities[] = {
    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"nbsp", "\xc2\xa0"}};

// Lays out a text of the HTML most texts are, without a parser: text, a few entities,
// paragraphs at the top and <br> anywhere, and inline elements, each closed in order, as the
// renderer lays out libxml2's tree of it. False, with nothing laid out, for anything else, which is
// then the parser's.
bool render_simple(std::string_view s, bool moodle_auto, std::vector<std::string>* lines) {
  Renderer r;
  r.moodle_auto = moodle_auto;
  std::string text;  // the text node being read, its entities decoded
  std::vector<std::string_view> open;
  bool paragraph = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Characters the parser might take otherwise than the renderer: its own.
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) return false;
    if (c == '&') {
      size_t semi = s.find(';', i);
      if (semi == std::string_view::npos || semi - i > 5) return false;
      std::string_view name = s.substr(i + 1, semi - i - 1);
      auto e = std::find_if(std::begin(kSimpleEntities), std::end(kSimpleEntities),
                            [&](const auto& entity) { return entity.first == name; });
      if (e == std::end(kSimpleEntities)) return false;
      text += e->second;
      i = semi + 1;
      continue;
    }
    if (c != '<') {
      text += static_cast<char>(c);
      ++i;
      continue;
    }
    // The tag's end; its name; what follows the name. A quoted value is the parser's: where
    // a quote ends, and so the tag, is what it decides.
    size_t close = i + 1;
    for (; close < s.size() && s[close] != '>'; ++close)
      if (s[close] == '"' || s[close] == '\'' || s[close] == '<') return false;
    if (close >= s.size()) return false;
    std::string_view tag = s.substr(i + 1, close - i - 1);
    bool end = !tag.empty() && tag[0] == '/';
    if (end) tag.remove_prefix(1);
    size_t name_end = 0;
    while (name_end < tag.size() && ((tag[name_end] >= 'a' && tag[name_end] <= 'z') ||
                                     (tag[name_end] >= '0' && tag[name_end] <= '9')))
      ++name_end;
    std::string_view rest = tag.substr(name_end);
    tag = tag.substr(0, name_end);
    if (tag == "br" && (rest == "/" || rest == " /")) rest = "";
    if (tag.empty() || (!rest.empty() && (end || !is_html_blank(rest[0])))) return false;
    // Attributes change nothing of these elements but hiding one.
    std::string attributes(rest);
    for (char& a : attributes)
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (attributes.find("hidden") != std::string::npos || attributes.find('/') != std::string::npos)
      return false;
    if (!text.empty()) r.text(text);
    text.clear();
    r.pre_start = false;
    if (tag == "br") {
      if (end) return false;
      r.line_break();
    } else if (tag == "p") {
      if (end != paragraph || !open.empty()) return false;
      paragraph = !end;
      r.block(2);
    } else if (std::binary_search(std::begin(kSimpleInline), std::end(kSimpleInline), tag)) {
      if (!end) {
        // Deep nesting is the parser's, which refuses it where it is too deep.
        if (open.size() == kMaxNesting / 2) return false;
        open.push_back(tag);
      } else {
        if (open.empty() || open.back() != tag) return false;
        open.pop_back();
      }
    } else {
      return false;
    }
    i = close + 1;
  }
  if (paragraph || !open.empty()) return false;
  if (!text.empty()) r.text(text);
  *lines = r.finish();
  return true;
}

bool render_html(std::string_view html, bool moodle_auto, bool sourcepos,
                 std::vector<std::string>* lines, std::string* refusal, int* refusal_line,
                 bool shortcut = true) {
  std::string why;
  int line = 0;
  auto fail = [&] {
    if (refusal) *refusal = why;
    if (refusal_line) *refusal_line = line;
    return false;
  };
  lines->clear();
  if (refusal) refusal->clear();
  if (refusal_line) *refusal_line = 0;
  if (!check_bytes(html, &why, &line)) return fail();
  // libxml2 drops U+FFFE and U+FFFF, characters XML lacks: a word rather than nothing.
  for (std::string_view none : {"\xef\xbf\xbe", "\xef\xbf\xbf"}) {
    size_t at = html.find(none);
    if (at == std::string_view::npos) continue;
    why = std::string(none == "\xef\xbf\xbe" ? "U+FFFE" : "U+FFFF") +
          ", which is no character and would not show";
    line = sourcepos ? 0 : line_at(html, at);
    return fail();
  }
  std::string tag;
  size_t at = 0;
  if (find_unknown_tag(html, &tag, &at)) {
    why = tag + " is not a tag HTML defines, and would not show: " + std::string(kNotATagMend);
    line = sourcepos ? 0 : line_at(html, at);
    return fail();
  }
  if (shortcut && !sourcepos && render_simple(html, moodle_auto, lines)) return true;
  // In a body from the start, text needs no implied paragraph around it. A form feed is
  // a blank in HTML, but libxml2 drops it as a character XML lacks, joining the words on
  // either side: it goes in as the blank it is.
  std::string doc_text = "<body>";
  doc_text += html;
  std::replace(doc_text.begin(), doc_text.end(), '\f', ' ');
  // One parser a thread, made once: making one takes a lock of libxml2's that the threads
  // reading parts side by side would wait on.
  thread_local std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
  if (!parser) {
    why = "out of memory";
    return fail();
  }
  std::unique_ptr<xmlDoc, DocFree> doc(htmlCtxtReadMemory(
      parser.get(), doc_text.data(), static_cast<int>(doc_text.size()), nullptr, "UTF-8",
      HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NODEFDTD |
          HTML_PARSE_IGNORE_ENC));
  if (!doc) return true;
  Renderer r;
  r.moodle_auto = moodle_auto;
  r.sourcepos = sourcepos;
  r.children(reinterpret_cast<xmlNodePtr>(doc.get()));
  if (r.refused) {
    why = r.refusal;
    line = r.refusal_line;
    return fail();
  }
  *lines = r.finish();
  return true;
}

}  // namespace

bool html_to_text(std::string_view html, std::vector<std::string>* lines, std::string* refusal,
                  int* refusal_line) {
  return render_html(html, false, false, lines, refusal, refusal_line);
}

bool moodle_auto_to_text(std::string_view text, std::vector<std::string>* lines,
                         std::string* refusal, int* refusal_line) {
  return render_html(text, true, false, lines, refusal, refusal_line);
}

bool markdown_to_text(std::string_view markdown, std::vector<std::string>* lines,
                      std::string* refusal, int* refusal_line) {
  std::string why;
  int line = 0;
  if (!check_bytes(markdown, &why, &line)) {
    lines->clear();
    if (refusal) *refusal = why;
    if (refusal_line) *refusal_line = line;
    return false;
  }
  // Raw HTML is kept (CMARK_OPT_UNSAFE), so that an image in it is refused rather than
  // dropped; each block carries the line it starts on.
  char* html = cmark_markdown_to_html(markdown.data(), markdown.size(),
                                      CMARK_OPT_UNSAFE | CMARK_OPT_SOURCEPOS);
  if (!html) {
    lines->clear();
    if (refusal) *refusal = "a text too long to read";
    if (refusal_line) *refusal_line = 0;
    return false;
  }
  bool ok = render_html(html, false, true, lines, refusal, refusal_line);
  std::free(html);
  return ok;
}

void plain_lines(std::string_view text, std::vector<std::string>* lines,
                 std::vector<int>* numbers) {
  // Split as source_lines splits, but keeping every character: a text's U+FEFF is the
  // author's, not a file's byte-order mark. The strings lines holds are assigned, not made
  // anew, and CR and LF are found in one look at each byte.
  size_t kept = 0;     // lines taken
  size_t content = 0;  // lines up to the last that is not empty
  if (numbers) numbers->clear();
  int number = 1;
  for (size_t i = 0;;) {
    size_t end = i;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view line = trim_right(text.substr(i, end - i));
    if (!line.empty() || kept > 0) {
      if (lines) {
        if (kept < lines->size())
          (*lines)[kept].assign(line);
        else
          lines->emplace_back(line);
      }
      if (numbers) numbers->push_back(number);
      ++kept;
      if (!line.empty()) content = kept;
    }
    if (end == text.size()) break;
    i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    ++number;
  }
  if (lines) lines->resize(content);
  if (numbers) numbers->resize(content);
}

std::vector<std::string> plain_lines(std::string_view text, std::vector<int>* numbers) {
  std::vector<std::string> out;
  plain_lines(text, &out, numbers);
  return out;
}

bool render_text(TextFormat format, std::string_view text, std::vector<std::string>* lines,
                 std::string* refusal, int* refusal_line) {
  switch (format) {
    case TextFormat::kHtml:
      return html_to_text(text, lines, refusal, refusal_line);
    case TextFormat::kMoodleAuto:
      return moodle_auto_to_text(text, lines, refusal, refusal_line);
    case TextFormat::kMarkdown:
      return markdown_to_text(text, lines, refusal, refusal_line);
    case TextFormat::kPlain:
      break;
  }
  std::string why;
  int line = 0;
  if (!check_bytes(text, &why, &line)) {
    lines->clear();
    if (refusal) *refusal = why;
    if (refusal_line) *refusal_line = line;
    return false;
  }
  plain_lines(text, lines, nullptr);
  if (refusal) refusal->clear();
  if (refusal_line) *refusal_line = 0;
  return true;
}

bool render_text_by_parser(TextFormat format, std::string_view text,
                           std::vector<std::string>* lines, std::string* refusal,
                           int* refusal_line) {
  if (format == TextFormat::kHtml || format == TextFormat::kMoodleAuto)
    return render_html(text, format == TextFormat::kMoodleAuto, false, lines, refusal, refusal_line,
                       false);
  return render_text(format, text, lines, refusal, refusal_line);
}

}  // namespace quizgate
