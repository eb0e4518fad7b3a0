// The student's screens in the lab's language, through gettext's catalogs (the domain
// "quizgate", one catalog a language, in UTF-8, under a directory fixed when the programs
// are built).
//
// The language is the lab's setting alone: the texts are looked up once, at the start, with
// the process's own LANGUAGE and an LC_MESSAGES of C.UTF-8 (which every Debian system has,
// where no other locale may be generated), and both are set back as they were straight
// after, so that the student's environment chooses nothing and nothing else the programs say
// changes language. quizgate looks them up after it has given its group up for good.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "selection.h"

namespace quizgate {

// Tells gettext where the catalogs are: dir/LANG/LC_MESSAGES/quizgate.mo. Each program calls
// it once, first, with the directory it was built with.
void bind_catalogs(const char* dir);

// Whether name can be a catalog's: letters, digits and "_-.@", starting with a letter. A path
// or a list of languages is not.
bool catalog_name(std::string_view name);

// Whether the programs have a catalog for language, as gettext looks for one: the name
// itself, else its language alone ("pt" for "pt_BR"). Call it after bind_catalogs.
bool has_catalog(const std::string& language);

// The texts of the student's screens, each in the bytes the console shows (the lab's code
// page, or UTF-8). "%d", "%c" and "%s" stand where fill puts a value.
struct ScreenTexts {
  std::string enter_password, invalid_password, database_error;
  std::string new_password, verify_password, not_changed, press_any_key;
  std::string question, choose, your_choice;
  std::array<std::string, kTestLength + 1> answered;  // by the count of right answers
  std::string satisfactory, not_satisfactory;
  std::string review_prompt;  // with the two keys in it
  std::string yes, no;        // the keys of the review question: one character each
  std::string your_answer, correct_answer, press_enter;
};

// The texts in language, in code page code_page (UTF-8 when empty or one iconv does not
// know); a character the code page lacks is '?'. Without a language, a catalog of that name
// or a text of it, the program's own English, byte for byte. Keys that are not one character
// each, or are alike, are y and n. It sets the environment for the lookups: call it while no
// other thread runs.
ScreenTexts screen_texts(const std::string& language, const std::string& code_page);

// A true-false question's two options in language, in UTF-8: "True" and "False" without a
// catalog. While no other thread runs, as screen_texts.
void true_false_in(const std::string& language, std::string* true_word, std::string* false_word);

// text with each "%d", "%c" or "%s" replaced by the next of values, in turn, and "%%" by "%".
// A directive without a value left, or of another kind, stays as it is.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace quizgate
