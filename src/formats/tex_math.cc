#include "tex_math.h"

#include <array>
#include <cctype>
#include <cstring>
#include <iterator>

#include "text.h"

namespace quizgate {
namespace {

// How a symbol stands beside its neighbours: TeX drops the blanks after a command's name,
// which reads well after a letter ("2\pi r" is 2πr) but not after an operator the author
// set apart with blanks ("a \le b").
enum class Kind { kOrdinary, kOperator };

struct Symbol {
  std::string_view name, text, ascii;
  Kind kind;
};

constexpr Kind O = Kind::kOrdinary;
constexpr Kind B = Kind::kOperator;

constexpr Symbol kSymbols[] = {
    {"alpha", "α", "alpha", O},
    {"beta", "β", "beta", O},
    {"gamma", "γ", "gamma", O},
    {"delta", "δ", "delta", O},
    {"epsilon", "ε", "epsilon", O},
    {"varepsilon", "ε", "epsilon", O},
    {"zeta", "ζ", "zeta", O},
    {"eta", "η", "eta", O},
    {"theta", "θ", "theta", O},
    {"vartheta", "θ", "theta", O},
    {"iota", "ι", "iota", O},
    {"kappa", "κ", "kappa", O},
    {"lambda", "λ", "lambda", O},
    {"mu", "μ", "mu", O},
    {"nu", "ν", "nu", O},
    {"xi", "ξ", "xi", O},
    {"pi", "π", "pi", O},
    {"rho", "ρ", "rho", O},
    {"varrho", "ρ", "rho", O},
    {"sigma", "σ", "sigma", O},
    {"tau", "τ", "tau", O},
    {"upsilon", "υ", "upsilon", O},
    {"phi", "φ", "phi", O},
    {"varphi", "φ", "phi", O},
    {"chi", "χ", "chi", O},
    {"psi", "ψ", "psi", O},
    {"omega", "ω", "omega", O},
    {"Gamma", "Γ", "Gamma", O},
    {"Delta", "Δ", "Delta", O},
    {"Theta", "Θ", "Theta", O},
    {"Lambda", "Λ", "Lambda", O},
    {"Xi", "Ξ", "Xi", O},
    {"Pi", "Π", "Pi", O},
    {"Sigma", "Σ", "Sigma", O},
    {"Upsilon", "Υ", "Upsilon", O},
    {"Phi", "Φ", "Phi", O},
    {"Psi", "Ψ", "Psi", O},
    {"Omega", "Ω", "Omega", O},
    {"infty", "∞", "inf", O},
    {"partial", "∂", "d", O},
    {"nabla", "∇", "nabla", O},
    {"degree", "°", " deg", O},
    {"prime", "′", "'", O},
    {"ldots", "…", "...", O},
    {"cdots", "⋯", "...", O},
    {"dots", "…", "...", O},
    {"hbar", "ħ", "h-bar", O},
    {"ell", "ℓ", "l", O},
    {"angle", "∠", "angle ", O},
    {"triangle", "△", "triangle ", O},
    {"times", "×", "x", B},
    {"cdot", "·", "*", B},
    {"div", "÷", "/", B},
    {"pm", "±", "+/-", B},
    {"mp", "∓", "-/+", B},
    {"leq", "≤", "<=", B},
    {"le", "≤", "<=", B},
    {"geq", "≥", ">=", B},
    {"ge", "≥", ">=", B},
    {"neq", "≠", "!=", B},
    {"ne", "≠", "!=", B},
    {"approx", "≈", "~", B},
    {"equiv", "≡", "==", B},
    {"sim", "∼", "~", B},
    {"propto", "∝", "~", B},
    {"ll", "≪", "<<", B},
    {"gg", "≫", ">>", B},
    {"to", "→", "->", B},
    {"rightarrow", "→", "->", B},
    {"leftarrow", "←", "<-", B},
    {"Rightarrow", "⇒", "=>", B},
    {"Leftrightarrow", "⇔", "<=>", B},
    {"leftrightarrow", "↔", "<->", B},
    {"in", "∈", "in", B},
    {"notin", "∉", "not in", B},
    {"cup", "∪", "U", B},
    {"cap", "∩", "n", B},
    {"subset", "⊂", "subset", B},
    {"perp", "⊥", "perp", B},
    {"parallel", "∥", "||", B},
    {"circ", "∘", "o", B},
    {"ast", "*", "*", B},
};

// Commands whose argument is text, shown as written.
constexpr std::string_view kTextCommands[] = {
    "text",   "textrm", "textbf",     "textit",       "mathrm", "mathbf",     "mathit",
    "mathsf", "mathtt", "mathnormal", "operatorname", "mbox",   "boldsymbol", "mathbb"};

// Function names, which TeX sets upright.
constexpr std::string_view kFunctions[] = {
    "sin", "cos", "tan", "cot", "sec", "csc", "arcsin", "arccos", "arctan", "sinh", "cosh", "tanh",
    "log", "ln",  "lg",  "exp", "lim", "min", "max",    "det",    "gcd",    "arg",  "sup",  "mod"};

// Commands that only size, space or style what follows.
constexpr std::string_view kIgnored[] = {"left",         "right",     "big",    "Big",      "bigg",
                                         "Bigg",         "bigl",      "bigr",   "Bigl",     "Bigr",
                                         "displaystyle", "textstyle", "limits", "nolimits", "!"};

constexpr std::string_view kSpaces[] = {",",    ":",     ";",       " ",
                                        "quad", "qquad", "enspace", "thinspace"};

// The super- and subscript forms of the characters that have one, in the order of kPlain.
constexpr std::string_view kPlain = "0123456789+-=()ni";
constexpr std::array<std::string_view, 17> kSuperscripts = {
    "⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹", "⁺", "⁻", "⁼", "⁽", "⁾", "ⁿ", "ⁱ"};
constexpr std::array<std::string_view, 15> kSubscripts = {"₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇",
                                                          "₈", "₉", "₊", "₋", "₌", "₍", "₎"};

template <typename List>
bool listed(const List& list, std::string_view name) {
  for (std::string_view n : list)
    if (n == name) return true;
  return false;
}

// Whether a rendered piece reads as one term after a "/" or a root, with no parentheses.
bool single_term(std::string_view t) {
  if (t.empty()) return true;
  for (char c : t)
    if (std::strchr(" +-*/=<>,^_", c) != nullptr) return false;
  for (std::string_view op : {"×", "·", "±", "÷", "≤", "≥", "≠", "−"})
    if (t.find(op) != std::string_view::npos) return false;
  return true;
}

std::string parenthesized(const std::string& t) {
  return single_term(t) ? t : "(" + t + ")";
}

// How deep terms may nest (a group in a group, a script's argument, a root's radicand).
// No formula a person writes comes near it, and each level takes under 5 KiB of stack even
// under AddressSanitizer, so the deepest formula runs in well under half a megabyte.
constexpr int kMaxDepth = 100;

// One formula's content, taken apart and laid out as text; failed when it uses what the
// layout cannot show, or nests deeper than kMaxDepth.
struct Formula {
  std::string_view s;
  const HoldsCharacter& holds;
  size_t i = 0;
  bool failed = false;
  int depth = 0;  // the terms being laid out, one inside the other

  std::string shown(std::string_view text, std::string_view ascii) const {
    return std::string(holds(text) ? text : ascii);
  }

  void skip_blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }

  // What stands up to the closing character (not taken), or to the end.
  std::string sequence(char closing) {
    std::string out;
    while (i < s.size() && !failed && s[i] != closing) {
      char c = s[i];
      if (c == '}' || c == '&' || c == '#') {
        failed = true;  // an unbalanced brace, a table's columns: not for a line of text
      } else if (c == '^' || c == '_') {
        ++i;
        out += script(c == '^');
      } else if (c == ' ' || c == '\t' || c == '~') {
        ++i;
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += term();
      }
    }
    return out;
  }

  // One term: a group, a command, or a character. Every way terms nest passes through
  // here, so that the depth is counted in one place.
  std::string term() {
    if (depth == kMaxDepth) {
      failed = true;
      return "";
    }
    ++depth;
    std::string out = term_inside();
    --depth;
    return out;
  }

  std::string term_inside() {
    char c = s[i];
    if (c == '{') {
      ++i;
      std::string inner = sequence('}');
      if (i >= s.size()) failed = true;
      ++i;
      return inner;
    }
    if (c == '\\') return command();
    size_t n = utf8_length(s, i);
    if (n == 0) n = 1;
    std::string out(s.substr(i, n));
    i += n;
    if (out == "-") return shown("−", "-");
    return out;
  }

  // The argument of a command or a script: a group or one term.
  std::string argument() {
    skip_blanks();
    if (i >= s.size()) {
      failed = true;
      return "";
    }
    return term();
  }

  // The group's text as written, for \text{...}.
  std::string verbatim_group() {
    skip_blanks();
    if (i >= s.size() || s[i] != '{') return argument();
    size_t depth = 0, start = ++i;
    for (; i < s.size(); ++i) {
      if (s[i] == '{') ++depth;
      if (s[i] == '}' && depth-- == 0) break;
    }
    if (i >= s.size()) {
      failed = true;
      return "";
    }
    return std::string(s.substr(start, i++ - start));
  }

  std::string script(bool super) {
    skip_blanks();
    // A degree sign is written as a superscript circle.
    for (std::string_view circle : {"\\circ", "{\\circ}"})
      if (super && s.substr(i, circle.size()) == circle) {
        i += circle.size();
        return shown("°", " deg");
      }
    std::string arg = argument();
    std::string out;
    bool all = !arg.empty();
    for (size_t k = 0; k < arg.size() && all;) {
      size_t n = utf8_length(arg, k);
      std::string_view ch = std::string_view(arg).substr(k, n == 0 ? 1 : n);
      if (ch == "−") ch = "-";
      size_t at = ch.size() == 1 ? kPlain.find(ch[0]) : std::string_view::npos;
      size_t limit = super ? kSuperscripts.size() : kSubscripts.size();
      if (at == std::string_view::npos || at >= limit) {
        all = false;
        break;
      }
      std::string_view form = super ? kSuperscripts[at] : kSubscripts[at];
      if (!holds(form)) all = false;
      out += form;
      k += ch.size();
    }
    if (all) return out;
    std::string mark = super ? "^" : "_";
    return mark + (arg.size() == 1 || utf8_length(arg, 0) == arg.size() ? arg : "(" + arg + ")");
  }

  std::string command() {
    ++i;  // the backslash
    size_t start = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start && i < s.size()) ++i;  // a command of one other character
    std::string_view name = s.substr(start, i - start);
    if (name.empty()) {
      failed = true;
      return "";
    }
    if (name.size() == 1 && std::strchr("{}%$#&_", name[0]) != nullptr) return std::string(name);
    if (listed(kSpaces, name)) return " ";
    if (listed(kIgnored, name)) {
      skip_blanks();
      if (name != "!" && i < s.size() && s[i] == '.') ++i;  // \left. shows nothing
      return "";
    }
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
      std::string numerator = argument();
      std::string denominator = argument();
      return parenthesized(numerator) + "/" + parenthesized(denominator);
    }
    if (name == "sqrt") return root();
    if (listed(kTextCommands, name)) return verbatim_group();
    if (listed(kFunctions, name)) {
      skip_blanks();
      bool word_follows = i < s.size() && std::isalnum(static_cast<unsigned char>(s[i]));
      return std::string(name) + (word_follows ? " " : "");
    }
    for (const Symbol& symbol : kSymbols) {
      if (symbol.name != name) continue;
      std::string out = shown(symbol.text, symbol.ascii);
      if (symbol.kind == Kind::kOrdinary) {
        // "2\pi r" is 2πr, but its plain form keeps a blank: "2pi r", not "2pir".
        size_t after = i;
        while (after < s.size() && s[after] == ' ') ++after;
        bool word_follows = after < s.size() && std::isalnum(static_cast<unsigned char>(s[after]));
        bool spelt = out.size() > 1 && std::isalpha(static_cast<unsigned char>(out.back()));
        if (word_follows && !(spelt && after > i)) i = after;
      }
      return out;
    }
    failed = true;  // a command this layout does not know
    return "";
  }

  std::string root() {
    skip_blanks();
    std::string index;
    if (i < s.size() && s[i] == '[') {
      ++i;
      index = sequence(']');
      if (i >= s.size()) failed = true;
      ++i;
    }
    std::string radicand = argument();
    if (index.empty() || index == "2")
      return holds("√") ? "√" + parenthesized(radicand) : "sqrt(" + radicand + ")";
    if (index == "3" && holds("∛")) return "∛" + parenthesized(radicand);
    return "(" + radicand + ")^(1/" + index + ")";
  }
};

struct Delimiters {
  std::string_view open, close;
};
constexpr Delimiters kDelimiters[] = {
    {"$$", "$$"}, {"\\(", "\\)"}, {"\\[", "\\]"}, {"[tex]", "[/tex]"}};

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) !=
        std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

size_t find_from(std::string_view line, std::string_view what, size_t from) {
  if (what.front() != '[') return line.find(what, from);
  for (size_t at = line.find('[', from); at != std::string_view::npos; at = line.find('[', at + 1))
    if (same_ignoring_case(line.substr(at, what.size()), what)) return at;
  return std::string_view::npos;
}

// Finds a line's formulas from left to right. Each kind of delimiter remembers where its
// next opening is, and a kind whose closing is missing after one opening has no formula
// further on: so a line is read in one pass, however many delimiters it holds.
struct FormulaFinder {
  std::string_view line;
  static constexpr size_t kKinds = std::size(kDelimiters);
  std::array<size_t, kKinds> next_open{};  // npos: no formula of this kind from here on
  std::array<bool, kKinds> looked{};       // next_open holds a search's result

  // The next formula from offset from: where it starts, its delimiters, where its closing
  // starts; false when there is none.
  bool next(size_t from, size_t* start, const Delimiters** which, size_t* end) {
    for (;;) {
      size_t kind = kKinds;
      for (size_t k = 0; k < kKinds; ++k) {
        if (!looked[k] || (next_open[k] != std::string_view::npos && next_open[k] < from)) {
          next_open[k] = find_from(line, kDelimiters[k].open, from);
          looked[k] = true;
        }
        if (next_open[k] != std::string_view::npos &&
            (kind == kKinds || next_open[k] < next_open[kind]))
          kind = k;
      }
      if (kind == kKinds) return false;
      *start = next_open[kind];
      *which = &kDelimiters[kind];
      *end = find_from(line, (*which)->close, *start + (*which)->open.size());
      if (*end != std::string_view::npos) return true;
      next_open[kind] = std::string_view::npos;  // this opening is text, and so are the later
      from = *start + 1;
    }
  }
};

}  // namespace

TexMath render_tex_math(std::string* line, const HoldsCharacter& holds) {
  TexMath result;
  std::string_view source = *line;
  FormulaFinder finder{source};
  // The rendered line is made apart from the source, which the finder keeps reading:
  // replacing each formula in place would move the rest of a long line once a formula.
  std::string out;
  size_t from = 0, copied = 0, start = 0, end = 0;
  const Delimiters* which = nullptr;
  while (finder.next(from, &start, &which, &end)) {
    size_t content = start + which->open.size();
    from = end + which->close.size();
    Formula f{source.substr(content, end - content), holds};
    std::string text = f.sequence('\0');
    if (f.failed || trim(text).empty()) {
      ++result.kept;
      continue;
    }
    out.append(source, copied, start - copied);
    out += trim(text);
    copied = from;
    ++result.rendered;
  }
  if (result.rendered > 0) {
    out.append(source, copied);
    *line = std::move(out);
  }
  return result;
}

bool has_tex_math(std::string_view line) {
  // Most texts hold none of a delimiter's first bytes. Every byte is looked at, without a
  // branch for each, so that the compiler checks many at a time (find_first_of would look
  // each up in the set with a call of its own).
  unsigned starts = 0;
  for (char c : line) starts |= static_cast<unsigned>(c == '\\' || c == '$' || c == '[');
  if (starts == 0) return false;
  size_t start = 0, end = 0;
  const Delimiters* which = nullptr;
  return FormulaFinder{line}.next(0, &start, &which, &end);
}

std::string escape_tex_math(std::string_view line) {
  std::string out(line);
  if (!has_tex_math(line) ||
      render_tex_math(&out, [](std::string_view) { return true; }).rendered == 0)
    return std::string(line);
  // Each opening becomes a formula of the one character that makes it one: a run of
  // dollars, the "(" or "[" after a backslash, the "[" of "[tex]". What is left holds no
  // opening, and the formulas written hold none but their own "\(", so that reading the
  // line finds these formulas alone.
  out.clear();
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '$' && i + 1 < line.size() && line[i + 1] == '$') {
      out += "\\(";
      for (; i < line.size() && line[i] == '$'; ++i) out += "\\$";
      out += "\\)";
      continue;
    }
    bool after_backslash = i > 0 && line[i - 1] == '\\';
    if (((c == '(' || c == '[') && after_backslash) ||
        (c == '[' && same_ignoring_case(line.substr(i, 5), "[tex]"))) {
      out += "\\(";
      out += c;
      out += "\\)";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace quizgate
