#include "moodle_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "moodle_xml_parts.h"
#include "moodle_xml_wellformed.h"
#include "question_kinds.h"
#include "render.h"
#include "text.h"
#include "xml_node.h"

namespace quizgate {

namespace {

// A yes-or-no value as Moodle reads one: "false", "0" and nothing are false. Anything else
// is true to Moodle, but here only "true" and "1" are: another word is unclear.
enum class Flag { kTrue, kFalse, kUnclear };

Flag flag(std::string_view v) {
  v = trim(v);
  if (v == "true" || v == "1") return Flag::kTrue;
  if (v == "false" || v == "0" || v.empty()) return Flag::kFalse;
  return Flag::kUnclear;
}

bool number(std::string_view s, double* v) {
  s = trim(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(*v);
}

// A text format's name as the file writes it. Moodle takes a name it does not know as HTML.
bool text_format(std::string_view name, TextFormat* f) {
  name = trim(name);
  if (name == "wiki_like") return false;
  if (name == "moodle_auto_format")
    *f = TextFormat::kMoodleAuto;
  else if (name == "plain_text")
    *f = TextFormat::kPlain;
  else if (name == "markdown")
    *f = TextFormat::kMarkdown;
  else
    *f = TextFormat::kHtml;
  return true;
}

// How a Moodle XML text says that it is plain, where HTML would take its "<" as a tag.
constexpr std::string_view kPlainMend = ", or give the text format=\"plain_text\"";

// A text (of <questiontext> or an <answer>) shown as lines, with the line in the file of
// each. Moodle trims a whole text at both ends (not its lines), so a pretty-printed file's
// line end and indentation before the text are no part of it; the text's line is where what
// is left of it starts.
bool render_field(const XmlText& field, std::string_view format_name,
                  std::vector<std::string>* lines, std::vector<int>* numbers, int* line,
                  Finding* refusal) {
  *line = field.line;
  auto refuse = [&](int at, std::string why) {
    *refusal = {at, std::move(why)};
    return false;
  };
  if (!field.error.empty()) return refuse(field.line, field.error);
  std::string_view whole = field.value, kept = trim(whole);
  size_t lead = static_cast<size_t>(kept.data() - whole.data());
  *line += static_cast<int>(std::count(whole.begin(), whole.begin() + lead, '\n'));
  TextFormat format;
  if (!text_format(format_name, &format))
    return refuse(*line, "the wiki_like format, which Moodle no longer shows");
  if (format == TextFormat::kPlain) {
    std::vector<int> in_text;
    *lines = plain_lines(kept, &in_text);
    numbers->clear();
    for (int n : in_text) numbers->push_back(*line + n - 1);
    return true;
  }
  int at = 0;
  std::string why;
  if (!render_text(format, kept, lines, &why, &at)) {
    if (why.ends_with(kNotATagMend)) why += kPlainMend;
    return refuse(at > 0 ? *line + at - 1 : *line, why);
  }
  numbers->assign(lines->size(), *line);
  return true;
}

}  // namespace

std::string moodle_question_name(const MoodleXmlQuestion& q) {
  if (!q.name.error.empty()) return "a question";
  std::string name = collapse_blanks(q.name.value);
  return name.empty() ? "a question without a name" : "\"" + name + "\"";
}

MoodleXmlKind read_moodle_kind(const MoodleXmlQuestion& q, bool* shuffle, Finding* refusal,
                               bool* single) {
  auto refuse = [&](int line, std::string why) {
    *refusal = {line, std::move(why)};
    return MoodleXmlKind::kRefused;
  };
  if (q.type.value == "category") return MoodleXmlKind::kCategory;
  // An empty type names no kind to pass over: it is as good as none.
  if (!q.type.present || trim(q.type.value).empty())
    return refuse(q.line, "a question without a type");
  if (q.type.value == "truefalse") return MoodleXmlKind::kTrueFalse;
  if (q.type.value != "multichoice") {
    const char* word = moodle_kind_word(q.type.value);
    *refusal = {q.line, question_of_kind(word ? word : q.type.value) +
                            ": one answer digit cannot answer it"};
    return MoodleXmlKind::kPassedOver;
  }
  if (!q.single.error.empty()) return refuse(q.single.line, q.single.error);
  std::string value(trim(q.single.value));
  switch (q.single.present ? flag(value) : Flag::kTrue) {
    case Flag::kTrue:
      if (single) *single = true;
      break;
    case Flag::kFalse:
      if (!single)
        return refuse(q.single.line, "<single>" + value +
                                         "</single> lets several answers be right; a question "
                                         "here has one");
      *single = false;
      break;
    case Flag::kUnclear:
      return refuse(q.single.line, "<single> is \"" + value +
                                       "\", which Moodle takes as true; write true or false");
  }
  if (!q.shuffle.error.empty()) return refuse(q.shuffle.line, q.shuffle.error);
  value = trim(q.shuffle.value);
  Flag shuffled = flag(value);
  if (shuffled == Flag::kUnclear)
    return refuse(q.shuffle.line, "<shuffleanswers> is \"" + value +
                                      "\", which Moodle takes as true; write true or false");
  *shuffle = shuffled == Flag::kTrue;
  return MoodleXmlKind::kMultipleChoice;
}

const char* moodle_kind_word(std::string_view type) {
  if (type == "shortanswer") return "short-answer";
  if (type == "match") return "matching";
  if (type == "multianswer") return "cloze";
  if (type == "essay") return "essay";
  if (type == "description") return "description";
  if (type == "numerical") return "numerical";
  return nullptr;
}

bool moodle_grades(const std::vector<MoodleXmlAnswer>& answers, Finding* refusal) {
  for (size_t k = 0; k < answers.size(); ++k) {
    const MoodleXmlAnswer& a = answers[k];
    std::string what = "answer " + std::to_string(k + 1);
    double f = 0;
    if (!a.fraction.present) continue;  // Moodle reads it as 0
    if (!number(a.fraction.value, &f)) {
      *refusal = {a.line, what + " has fraction \"" + a.fraction.value + "\", not a number"};
      return false;
    }
    if (!moodle_grade(f)) {
      *refusal = {a.line, what + ": " + moodle_grade_refusal(trim(a.fraction.value), f)};
      return false;
    }
  }
  return true;
}

bool read_moodle_fractions(const std::vector<MoodleXmlAnswer>& answers, int* right, int* rights,
                           Finding* refusal, bool single, std::string* pass_over) {
  *right = -1;
  *rights = 0;
  int partial = -1;  // the first answer above 0 and below 100
  if (!moodle_grades(answers, refusal)) return false;
  for (size_t k = 0; k < answers.size(); ++k) {
    const MoodleXmlAnswer& a = answers[k];
    std::string what = "answer " + std::to_string(k + 1);
    std::string spelled(trim(a.fraction.value));
    double f = 0;
    if (a.fraction.present) number(a.fraction.value, &f);
    if (std::fabs(f - 100) < 1e-5) {
      if (*right < 0) *right = static_cast<int>(k);
      ++*rights;
    } else if (f > 1e-5) {
      if (partial < 0) partial = static_cast<int>(k);
      *refusal = {a.line, what + " has fraction " + spelled +
                              "; only one answer counts, with 100, and the others 0 or less"};
      if (!pass_over) return false;
    }
  }
  // Of several answers to choose, exactly one of 100 and none else above 0 scores as one
  // answer does.
  if (!single && (partial >= 0 || *rights != 1)) {
    *refusal = {0,
                "a question of several right answers (<single>false</single>): one answer "
                "digit cannot choose them all"};
    *pass_over = kSeveralAnswers;
    return false;
  }
  if (partial >= 0) {
    *pass_over = kPartialCredit;
    return false;
  }
  return true;
}

bool render_moodle_texts(const MoodleXmlQuestion& q, SourceQuestion* sq, Finding* refusal,
                         std::string* pass_over) {
  // What a screen cannot show is passed over; what the file cannot say is refused.
  auto cannot_show = [&](const char* kind) {
    if (pass_over)
      *pass_over = refusal->message.find(kNotATagMend) != std::string::npos ? kNotATag : kind;
    return false;
  };
  // Moodle 1.9 kept a question's image apart from its text.
  if (q.image.error.empty() && q.image_base64.error.empty() && !trim(q.image.value).empty() &&
      !trim(q.image_base64.value).empty()) {
    *refusal = {q.image.line, "an image (\"" + std::string(trim(q.image.value)) +
                                  "\"), which a text screen cannot show"};
    return cannot_show(kCannotShow);
  }
  std::string format = q.text_format.value;
  if (format.empty()) format = "html";
  int line = 0;
  if (q.has_text && !render_field(q.text, format, &sq->text, &sq->text_lines, &line, refusal)) {
    refusal->message.insert(0, "the question text: ");
    return !q.text.error.empty() ? false : cannot_show(kCannotShow);
  }
  if (sq->text.empty()) {
    *refusal = {q.has_text ? line : q.line, "the question has no text to show"};
    return cannot_show(kCannotShow);
  }
  std::vector<std::string> lines;
  std::vector<int> numbers;
  for (size_t k = 0; k < q.answers.size(); ++k) {
    const MoodleXmlAnswer& a = q.answers[k];
    std::string what = "answer " + std::to_string(k + 1);
    if (!render_field(a.text, a.format.present ? a.format.value : format, &lines, &numbers, &line,
                      refusal)) {
      refusal->message.insert(0, what + ": ");
      return !a.text.error.empty() ? false : cannot_show(kCannotShow);
    }
    std::string option = joined_lines(lines);
    if (option.empty()) {
      *refusal = {line, what + " shows nothing"};
      return cannot_show(kBlankOption);
    }
    sq->options.push_back(std::move(option));
    sq->option_lines.push_back(line);
  }
  return true;
}

namespace {

// An answer whose text, as the file gives it, is blanks or nothing.
bool blank_answer(const MoodleXmlAnswer& a) {
  return a.text.error.empty() && trim(a.text.value).empty();
}

// A true-false question as Moodle's importer reads it: its two answers "true" and "false"
// (in another file's words, the first is true), and the last of them says which is right.
void take_true_false(const MoodleXmlQuestion& q, SourceQuestion sq,
                     std::vector<SourceQuestion>* questions, std::vector<Finding>* errors) {
  if (q.answers.size() != 2)
    return errors->push_back({q.line, sq.name + ": a true-false question with " +
                                          std::to_string(q.answers.size()) +
                                          " answers; Moodle reads two, true and false"});
  bool is_true = true;
  for (size_t k = 0; k < 2; ++k) {
    const MoodleXmlAnswer& a = q.answers[k];
    std::string_view word = trim(a.text.value);
    bool true_answer = word == "true" || (word != "false" && k == 0);
    double f = 0;
    bool full = a.fraction.present && number(a.fraction.value, &f) && std::fabs(f - 100) < 1e-5;
    is_true = true_answer == full;
  }
  MoodleXmlQuestion text_only = q;
  text_only.answers.clear();
  Finding refusal{0, ""};
  std::string pass_over;
  if (!render_moodle_texts(text_only, &sq, &refusal, &pass_over)) {
    if (pass_over.empty())
      return errors->push_back(
          {refusal.line ? refusal.line : q.line, sq.name + ": " + refusal.message});
    sq.passed_over = pass_over;
    sq.why = std::move(refusal.message);
    sq.why_line = refusal.line ? refusal.line : q.line;
    return questions->push_back(std::move(sq));
  }
  sq.true_false = true;
  sq.right_answers = 1;
  sq.answer = is_true ? 0 : 1;
  sq.shuffle = false;
  questions->push_back(std::move(sq));
}

}  // namespace

void take_moodle_question(const MoodleXmlQuestion& q, std::vector<SourceQuestion>* questions,
                          std::vector<Finding>* errors, std::vector<CategoryMark>* categories) {
  std::string name = moodle_question_name(q);
  Finding refusal{0, ""};
  auto refuse = [&] {
    errors->push_back({refusal.line ? refusal.line : q.line, name + ": " + refusal.message});
  };
  SourceQuestion sq;
  sq.name = name;
  sq.line = q.line;
  // A question of a kind a test does not ask, or that it cannot show, goes on with why.
  auto pass = [&](std::string kind) {
    sq.passed_over = std::move(kind);
    sq.why = std::move(refusal.message);
    sq.why_line = refusal.line ? refusal.line : q.line;
    questions->push_back(std::move(sq));
  };
  bool single = true;
  std::string pass_over;
  switch (read_moodle_kind(q, &sq.shuffle, &refusal, &single)) {
    case MoodleXmlKind::kCategory:
      if (categories != nullptr) categories->push_back({q.line, q.category.value});
      return;
    case MoodleXmlKind::kRefused:
      return refuse();
    case MoodleXmlKind::kPassedOver: {
      // Moodle refuses the file for a grade it does not accept, whatever the question's type.
      if (!moodle_grades(q.answers, &refusal)) return refuse();
      const char* word = moodle_kind_word(q.type.value);
      return pass(word ? word : q.type.value);
    }
    case MoodleXmlKind::kTrueFalse:
      return take_true_false(q, std::move(sq), questions, errors);
    case MoodleXmlKind::kMultipleChoice:
      break;
  }
  // Moodle saves no answer without a text.
  MoodleXmlQuestion kept;
  const MoodleXmlQuestion* from = &q;
  if (std::any_of(q.answers.begin(), q.answers.end(), blank_answer)) {
    kept = q;
    std::erase_if(kept.answers, blank_answer);
    from = &kept;
  }
  // How many answers there are and how many are right is left to the validation every
  // reader's questions go through; what only Moodle XML can say is refused here.
  if (!read_moodle_fractions(from->answers, &sq.answer, &sq.right_answers, &refusal, single,
                             &pass_over) ||
      !render_moodle_texts(*from, &sq, &refusal, &pass_over)) {
    if (pass_over.empty()) return refuse();
    return pass(pass_over);
  }
  questions->push_back(std::move(sq));
}

namespace {

// The first element child of n called name, or null.
xmlNodePtr child(xmlNodePtr n, std::string_view name) {
  if (!n) return nullptr;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && name_of(c) == name) return c;
  return nullptr;
}

// The character data of n (its text and CDATA sections), at the line of n, or of
// line_node when n is null; why it cannot be read when it holds elements or references to
// entities the file declares itself.
XmlText text_of(xmlNodePtr n, xmlNodePtr line_node = nullptr) {
  XmlText t;
  t.present = n != nullptr;
  xmlNodePtr at = n ? n : line_node;
  t.line = at ? line_of(at) : 0;
  if (!n) return t;
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) t.value += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      t.error = "<" + std::string(name_of(n)) + "> holds the element <" + std::string(name_of(c)) +
                ">; HTML in a text goes in a CDATA section or with its < written &lt;";
      return t;
    } else if (c->type == XML_ENTITY_REF_NODE) {
      t.error = "&" + std::string(name_of(c)) +
                "; is an entity the file declares itself; write its characters instead";
      return t;
    }
  }
  return t;
}

XmlAttribute attribute_of(xmlNodePtr n, const char* name) {
  XmlAttribute a;
  a.value = attribute(n, name, &a.present);
  return a;
}

// What the file gives of the <question> element q.
MoodleXmlQuestion gather(xmlNodePtr q) {
  MoodleXmlQuestion m;
  m.line = line_of(q);
  m.type = attribute_of(q, "type");
  m.name = text_of(child(child(q, "name"), "text"));
  m.single = text_of(child(q, "single"));
  m.shuffle = text_of(child(q, "shuffleanswers"));
  m.image = text_of(child(q, "image"));
  m.image_base64 = text_of(child(q, "image_base64"));
  m.category = text_of(child(child(q, "category"), "text"));
  xmlNodePtr text = child(q, "questiontext");
  m.has_text = text != nullptr;
  if (text) {
    m.text_format = attribute_of(text, "format");
    m.text = text_of(child(text, "text"), text);
  }
  for (xmlNodePtr c = q->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || name_of(c) != "answer") continue;
    MoodleXmlAnswer a;
    a.line = line_of(c);
    a.fraction = attribute_of(c, "fraction");
    a.format = attribute_of(c, "format");
    a.text = text_of(child(c, "text"), c);
    m.answers.push_back(std::move(a));
  }
  return m;
}

// No entity is loaded from outside the file, nor anything from the network.

struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};

// The questions of the document that reader reads, one <question> at a time: each is
// expanded, taken and let go before the next is read. False when the document is not
// well-formed or not a quiz; the reports of the first case are the caller's to find.
bool read_questions(xmlTextReaderPtr reader, std::vector<SourceQuestion>* questions,
                    std::vector<Finding>* errors, std::vector<CategoryMark>* categories,
                    bool* well_formed, std::vector<Finding>* reported) {
  *well_formed = true;
  xmlTextReaderSetStructuredErrorHandler(
      reader, [](void* data, xmlErrorPtr e) { add_xml_error(data, e); }, reported);
  bool root = false;
  int at = xmlTextReaderRead(reader);
  while (at == 1) {
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
      std::string_view name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
      int depth = xmlTextReaderDepth(reader);
      if (depth == 0 && !root) {
        root = true;
        if (name != "quiz") {
          xmlNodePtr n = xmlTextReaderCurrentNode(reader);
          errors->push_back({n ? line_of(n) : 0, "the root element is <" + std::string(name) +
                                                     ">; a Moodle XML file holds <quiz>"});
          return false;
        }
      } else if (depth == 1 && name == "question") {
        xmlNodePtr q = xmlTextReaderExpand(reader);
        if (!q) {
          at = -1;  // libxml2 could not take the question in, whether or not it said why
          break;
        }
        take_moodle_question(gather(q), questions, errors, categories);
        at = xmlTextReaderNext(reader);
        continue;
      }
    }
    at = xmlTextReaderRead(reader);
  }
  if (at != 0 || !reported->empty()) {
    *well_formed = false;
    return false;
  }
  return true;
}

// What the reader found where the whole document's check finds nothing: a text past what
// libxml2 takes in one piece (10,000,000 bytes, far more than any screen shows). Never
// nothing, so that no question is left out unsaid.
Finding reader_refusal(const std::vector<Finding>& reported) {
  if (reported.empty()) return {0, "libxml2 could not read a question of this file"};
  Finding f = reported.front();
  if (f.message.starts_with(kNotWellFormed)) f.message.erase(0, kNotWellFormed.size() + 2);
  f.message = "libxml2 cannot read this question (" + f.message + ")";
  return f;
}

}  // namespace

bool read_moodle_xml(std::string_view bytes, std::vector<SourceQuestion>* questions,
                     std::vector<Finding>* errors, std::vector<CategoryMark>* categories) {
  return read_moodle_xml_parts(bytes, 256 << 10, questions, errors, categories);
}

bool read_moodle_xml_parts(std::string_view bytes, size_t part,
                           std::vector<SourceQuestion>* questions, std::vector<Finding>* errors,
                           std::vector<CategoryMark>* categories) {
  size_t before = errors->size(), first = questions->size();
  std::vector<CategoryMark> marks;  // this file's, whose lines move as the questions' do
  std::vector<Finding> reported;    // what the reader said of the parts, at the file's lines
  // Read in parts of a document each, so that lines stay within what libxml2's nodes
  // count right (65,535) and no part's tree grows with the file.
  MoodleXmlCuts cuts;
  std::string doc;
  int lines_before = 0;
  bool well_formed = true;
  bool reached_end = false;  // a part was read to the document's own end, not cut
  for (size_t at = 0; at < bytes.size() || at == 0;) {
    std::string_view rest = bytes.substr(at);
    size_t cut = part == 0 ? 0 : cuts.cut(rest, part, true);
    std::string_view body = cut > 0 ? rest.substr(0, cut) : rest;
    doc.assign(at > 0 ? cuts.head() : "");
    doc.append(body);
    if (cut > 0) doc.append(cuts.tail());
    if (doc.size() > INT_MAX) {
      errors->push_back({0, "a file too large to read"});
      return false;
    }
    std::unique_ptr<xmlTextReader, ReaderFree> reader(xmlReaderForMemory(
        doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kMoodleXmlParseOptions));
    if (!reader) {
      errors->push_back({0, "out of memory"});
      return false;
    }
    size_t taken = questions->size(), refused = errors->size(), marked = marks.size();
    size_t said = reported.size();
    bool read = read_questions(reader.get(), questions, errors, &marks, &well_formed, &reported);
    for (size_t i = said; i < reported.size(); ++i)
      if (reported[i].line > 0) reported[i].line += lines_before;
    for (size_t i = marked; i < marks.size(); ++i) marks[i].line += lines_before;
    for (size_t i = taken; i < questions->size(); ++i) {
      SourceQuestion& q = (*questions)[i];
      q.line += lines_before;
      for (int& l : q.text_lines) l += lines_before;
      for (int& l : q.option_lines) l += lines_before;
    }
    for (size_t i = refused; i < errors->size(); ++i)
      if ((*errors)[i].line > 0) (*errors)[i].line += lines_before;
    if (!read || cut == 0) {
      reached_end = true;
      break;
    }
    // libxml2 numbers a line at each LF only (a lone CR, which XML reads as a line end,
    // moves no line number): the parts count as it does, so that a file read in parts
    // gives the lines it gives read whole.
    lines_before += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
    at += cut;
    cuts.restart();
  }
  // Every part was cut and closed by a tail of our own, so the root's own end never came: a
  // document cut short, which only the whole file's reading reports as it is.
  if (!reached_end) well_formed = false;
  if (well_formed && categories != nullptr)
    categories->insert(categories->end(), marks.begin(), marks.end());
  if (!well_formed) {
    // Not well-formed: libxml2's every report, and no question, as for a file read whole.
    questions->resize(first);
    errors->resize(before);
    well_formedness_errors(
        [](void* source, char* buffer, int size) {
          auto* rest = static_cast<std::string_view*>(source);
          size_t n = std::min(rest->size(), static_cast<size_t>(size));
          std::copy_n(rest->data(), n, buffer);
          rest->remove_prefix(n);
          return static_cast<int>(n);
        },
        &bytes, errors);
    if (errors->size() == before) errors->push_back(reader_refusal(reported));
  }
  return errors->size() == before;
}

}  // namespace quizgate
