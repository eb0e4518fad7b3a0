#include "catalog.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>

#include "codepage.h"
#include "text.h"

namespace quizgate {
namespace {

constexpr char kDomain[] = "quizgate";

// The lookups of one language. While it lives, LANGUAGE is the language and LC_MESSAGES is
// C.UTF-8 (gettext passes LANGUAGE over in the C locale); the destructor sets both back. The
// names of the lookups are the keywords po/CMakeLists.txt gives xgettext.
class Lookup {
 public:
  explicit Lookup(const std::string& language) {
    if (language.empty() || !catalog_name(language)) return;
    if (const char* old = std::getenv("LANGUAGE")) old_language_ = old;
    old_messages_ = std::setlocale(LC_MESSAGES, nullptr);
    setenv("LANGUAGE", language.c_str(), 1);
    on_ = std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr ||
          std::setlocale(LC_MESSAGES, "C.utf8") != nullptr;
    bind_textdomain_codeset(kDomain, "UTF-8");
  }
  ~Lookup() {
    if (old_messages_.empty()) return;
    std::setlocale(LC_MESSAGES, old_messages_.c_str());
    if (old_language_)
      setenv("LANGUAGE", old_language_->c_str(), 1);
    else
      unsetenv("LANGUAGE");
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  std::string translated(const char* msgid) const {
    return on_ ? dcgettext(kDomain, msgid, LC_MESSAGES) : msgid;
  }
  // The program's English has one form for every count, as it always had.
  std::string translated_plural(const char* one, const char* other, int n) const {
    if (!on_) return other;
    const char* found = dcngettext(kDomain, one, other, static_cast<unsigned long>(n), LC_MESSAGES);
    return found == one ? other : found;
  }
  // A text with a context, as a catalog keeps it: the context, byte 4, the text.
  std::string translated_key(const char* context, const char* msgid) const {
    if (!on_) return msgid;
    std::string key = std::string(context) + '\004' + msgid;
    const char* found = dcgettext(kDomain, key.c_str(), LC_MESSAGES);
    return found == key.c_str() || key == found ? msgid : found;
  }

 private:
  bool on_ = false;
  std::string old_messages_;
  std::optional<std::string> old_language_;
};

// text (UTF-8) in the code page's bytes, '?' for a character it lacks; text itself without
// one.
std::string in_code_page(std::string_view text, const CodePage* cp) {
  if (cp == nullptr) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_length(text, i);
    if (n == 0) n = 1;
    auto it = cp->in.find(std::string(text.substr(i, n)));
    out.push_back(it == cp->in.end() ? '?' : static_cast<char>(it->second));
    i += n;
  }
  return out;
}

// Whether key is one character a student can type for an answer: not a blank, a control or
// a digit.
bool usable_key(std::string_view key) {
  if (key.empty() || utf8_length(key, 0) != key.size()) return false;
  auto c = static_cast<unsigned char>(key[0]);
  return c > ' ' && c != 0x7f && !(c >= '0' && c <= '9');
}

// The keys of the review question: the catalog's, where they are two different keys that the
// code page has, else y and n.
void review_keys(const Lookup& look, const CodePage* cp, std::string* yes, std::string* no) {
  // TRANSLATORS: the key that answers yes to "Do you want to review the test?": one
  // lower-case letter of the word for yes (s for sí, j for ja, д for да).
  *yes = look.translated_key("review key", "y");
  // TRANSLATORS: the key that answers no: one lower-case letter, other than the yes key's.
  *no = look.translated_key("review key", "n");
  bool kept = usable_key(*yes) && usable_key(*no) && *yes != *no && in_code_page(*yes, cp) != "?" &&
              in_code_page(*no, cp) != "?";
  if (!kept) {
    *yes = "y";
    *no = "n";
  }
}

// The texts of the screens, in UTF-8. Each keeps the English's lines and fits 78 columns,
// so that a screen takes the rows the English takes.
// A list of texts, a line each: longer than a function of the program may be.
// NOLINTNEXTLINE(readability-function-size)
ScreenTexts utf8_texts(const Lookup& look, const CodePage* cp) {
  ScreenTexts t;
  // TRANSLATORS: every text here stands on a line of its own of an 80-column screen: keep
  // it on one line, within 78 columns.
  t.enter_password = look.translated("Enter Password");
  t.invalid_password = look.translated("Invalid Password");
  t.database_error = look.translated("Database error. You have to consult with the instructor.");
  // TRANSLATORS: the instructor's screen after the instructor password: six keys follow.
  t.new_password = look.translated("Type The New User Password");
  t.verify_password = look.translated("Verify The Password");
  // TRANSLATORS: %s is the reason, in English: "cannot write system.cfg: No space left on
  // device".
  t.not_changed = look.translated("The password was not changed: %s");
  t.press_any_key = look.translated("Press any key.");
  // TRANSLATORS: the heading of a question screen; %d is the question's place in the test,
  // 1 to 15.
  t.question = look.translated("Question #%d");
  t.choose = look.translated("Choose the answer:");
  // TRANSLATORS: the prompt the student types the answer's digit after, on the same line.
  t.your_choice = look.translated("Your choice is answer #");
  for (int n = 0; n <= kTestLength; ++n) {
    // TRANSLATORS: %d is the count of right answers, 0 to 15, of the test's 15 questions.
    auto s = look.translated_plural("You have answered %d question out of 15 correctly.",
                                    "You have answered %d questions out of 15 correctly.", n);
    t.answered[static_cast<size_t>(n)] = fill(s, {std::to_string(n)});
  }
  // TRANSLATORS: the verdict from 9 right answers of 15 up.
  t.satisfactory = look.translated("Your results are satisfactory.");
  t.not_satisfactory = look.translated("Your results are not satisfactory.");
  review_keys(look, cp, &t.yes, &t.no);
  // TRANSLATORS: the two %s are the keys for yes and for no, in this order.
  t.review_prompt = fill(look.translated("Do you want to review the test?(%s/%s)"), {t.yes, t.no});
  // TRANSLATORS: the review of a question; %c is the digit the student gave.
  t.your_answer = look.translated("Your answer is #%c.");
  // TRANSLATORS: %c is the digit of the right answer.
  t.correct_answer = look.translated("The correct answer is #%c.");
  t.press_enter = look.translated("Press <Enter> to continue.");
  return t;
}

}  // namespace

void bind_catalogs(const char* dir) {
  bindtextdomain(kDomain, dir);
}

bool has_catalog(const std::string& language) {
  if (!catalog_name(language)) return false;
  const char* dir = bindtextdomain(kDomain, nullptr);
  if (dir == nullptr) return false;
  std::string name = language.substr(0, language.find_first_of(".@"));
  for (std::string each : {name, name.substr(0, name.find('_'))}) {
    std::string path = std::string(dir) + "/" + each + "/LC_MESSAGES/" + kDomain + ".mo";
    if (access(path.c_str(), R_OK) == 0) return true;
  }
  return false;
}

bool catalog_name(std::string_view name) {
  if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
    return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '-' && c != '.' && c != '@') return false;
  }
  return true;
}

ScreenTexts screen_texts(const std::string& language, const std::string& code_page) {
  CodePage page;
  const CodePage* cp = nullptr;
  if (!code_page.empty() && make_code_page(code_page, "UTF-8", &page, nullptr)) cp = &page;
  ScreenTexts t;
  {
    Lookup look(language);
    t = utf8_texts(look, cp);
  }
  for (std::string* s :
       {&t.enter_password, &t.invalid_password, &t.database_error, &t.new_password,
        &t.verify_password, &t.not_changed, &t.press_any_key, &t.question, &t.choose,
        &t.your_choice, &t.satisfactory, &t.not_satisfactory, &t.review_prompt, &t.yes, &t.no,
        &t.your_answer, &t.correct_answer, &t.press_enter})
    *s = in_code_page(*s, cp);
  for (std::string& s : t.answered) s = in_code_page(s, cp);
  return t;
}

void true_false_in(const std::string& language, std::string* true_word, std::string* false_word) {
  Lookup look(language);
  // TRANSLATORS: the two options of a true-false question, as the bank shows them.
  *true_word = look.translated("True");
  *false_word = look.translated("False");
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  const std::string_view* next = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char kind = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && kind == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && (kind == 'd' || kind == 'c' || kind == 's') && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quizgate
