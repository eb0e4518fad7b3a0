// quizgate-admin settings: the lab's own settings file shown and set.
#include <cstdio>
#include <vector>

#include "codepage.h"
#include "command_line.h"
#include "commands.h"
#include "lab_audit.h"
#include "lab_settings.h"
#include "lab_setup.h"
#include "question_bank.h"
#include "question_kinds.h"
#include "settings.h"
#include "settings_writer.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {
namespace {

// A setting's value as settings shows it.
std::string shown(const Settings& s, std::string_view name) {
  // An empty string field means the setting is unset, so the words shown stand for what then
  // holds, not for a value that could be typed back in.
  if (name == "code_page") return s.code_page.empty() ? "(none: bytes as they are)" : s.code_page;
  if (name == "language") return s.language.empty() ? "(English)" : s.language;
  if (name == "true_false") return s.true_false.empty() ? "True/False" : s.true_false;
  if (name == "question_draw") return s.draw == Draw::kKernel ? "kernel" : "clock";
  if (name == "instructor_at_screen") return s.instructor_at_screen ? "yes" : "no";
  // Names not matched above end here, so a setting added to kLabSettingNames without a line of its
  // own would be shown with the record limit's number.
  std::int64_t n = s.record_limit;
  // Divides by 1024 while nothing is lost: 2097152 becomes 2048, then 2, and gives "2M", while
  // 1536 stays "1536". The G round returns whatever is left, so 0 comes out as "0G".
  for (const char* unit : {"", "K", "M", "G"}) {
    if (n % 1024 != 0 || *unit == 'G') return std::to_string(n) + unit;
    n /= 1024;
  }
  return std::to_string(n);
}

// The values come from the two texts laid over each other in s; where each comes from is found by
// looking the name up in both texts again. A lab file passed over brings a warning, not a failure.
int show_settings(const Context& ctx) {
  std::string machine_text;
  read_file(ctx.settings_path, &machine_text);
  bool passed_over = false;
  std::string text = lab_settings_text(ctx.dir, &passed_over);
  if (passed_over)
    error_at(lab_settings_path(ctx.dir), 0,
             "warning: quizgate passes it over (a link, another's file, a file others may "
             "write, or one of more than 4 KiB); check says why");
  Settings s = parse_settings(machine_text, nullptr);
  // Must follow the parse of the settings file, since it changes s in place; the loop below reads
  // the values in force from s.
  overlay_lab_settings(text, &s, nullptr);
  std::vector<std::string> names(std::begin(kLabSettingNames), std::end(kLabSettingNames));
  names.emplace_back("record_limit");
  for (const std::string& name : names) {
    std::string v;
    std::string from = "default";
    // The lab's file is looked at second, so its path replaces this one where both set the name. v
    // only receives the text found; the value printed is that of s.
    if (value_in(machine_text, name, &v)) from = ctx.settings_path;
    // The lab's line counts where it holds: instructor_at_screen only as "no".
    if (lab_may_set(name) && value_in(text, name, &v) &&
        (name != "instructor_at_screen" || !s.instructor_at_screen))
      from = lab_settings_path(ctx.dir);
    if (!lab_may_set(name)) from += "; the administrator's";
    out(name + " = " + shown(s, name) + "  # " + from + "\n");
  }
  return 0;
}

// Why value cannot be the lab's setting name; empty when it can. An empty value unsets it.
std::string refusal(const Context& ctx, const std::string& name, const std::string& value) {
  // Tested before the empty value is let through, so NAME= is refused too for a setting the lab
  // may not set.
  if (!lab_may_set(name)) {
    std::vector<Finding> unknown;
    // Parses a one-line text to learn whether the name exists: a complaint about the value x still
    // means a known name. This leans on parse_settings starting its message with "unknown"; with
    // other wording there, a misspelt name would be called the administrator's.
    parse_settings(name + " = x", &unknown);
    bool known = unknown.empty() || unknown[0].message.rfind("unknown", 0) != 0;
    return known ? name + " is the administrator's: root sets it in " + ctx.settings_path
                 : "unknown setting '" + name +
                       "'; a lab sets code_page, language, true_false, question_draw and "
                       "instructor_at_screen";
  }
  std::string err, t, f;
  CodePage cp;
  // Has to come before the checks below, which would refuse an empty question_draw or
  // instructor_at_screen and so keep it from being unset.
  if (value.empty()) return "";
  if (name == "code_page" && !is_utf8_name(value) && !make_code_page(value, "UTF-8", &cp, &err))
    return err;
  if (name == "true_false" && !true_false_words(value, &t, &f))
    return "true_false: \"" + value + "\" is not two words around a /, as True/False";
  if (name == "question_draw" && value != "clock" && value != "kernel")
    return "question_draw: clock or kernel, not '" + value + "'";
  if (name == "instructor_at_screen" && value != "no")
    return "instructor_at_screen: a lab may only turn it off (no); " + name +
           "= gives the settings file's";
  if (name == "language" && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq"
                                                    "rstuvwxyz0123456789_@.-") != std::string::npos)
    return "language: a catalog's name (es, pt_BR, ru), not '" + value + "'";
  return "";
}

// Why the lab's bank must not be read in code page is (empty: none) from now on; empty when
// it may. A bank whose code page the lab records (as build does) keeps it: another would show
// it in other letters. A bank of no record (an old lab's, copied in) takes a code page it
// reads as letters in, unless it is UTF-8. An ASCII bank reads the same in each. No code page
// and UTF-8 read a bank alike but for the escape of the byte 177, which only UTF-8 undoes.
std::string code_page_refusal(const Context& ctx, const std::string& text, const std::string& was,
                              const std::string& is) {
  bool was_utf8 = is_utf8_name(was), is_utf8 = is_utf8_name(is);
  // Two spellings of UTF-8 count as the same code page, and a bank without high bytes is not even
  // read.
  if (was == is || (was_utf8 && is_utf8) || !bank_has_high_bytes(ctx.dir)) return "";
  std::string bytes;
  read_file(ctx.data_path(kQuestionBankFile), &bytes);
  bool utf8 = first_invalid_in_bank(bytes, true) < 0;  // escape or not
  if (was.empty() && is_utf8 && utf8) return "";
  // Only the escape can differ here, so a bank that holds none may drop UTF-8.
  if (was_utf8 && is.empty()) {
    if (bytes.find(kSeparatorEscape) == std::string::npos) return "";
    return "the bank's UTF-8 letters hold the byte 177, which it holds escaped, and without "
           "code_page = UTF-8 its students would see other letters; keep it";
  }
  // Paths and names go through shell_word because the mend is a command line to be pasted into a
  // shell.
  std::string d = shell_word(ctx.dir), recorded;
  std::string mend =
      is.empty() ? "build the test again from a UTF-8 source after rm " +
                       shell_word(ctx.data_path(kQuestionBankFile)) + " " +
                       shell_word(ctx.data_path(kAnswerKeyFile))
                 : "quizgate-admin --dir " + d + " build --code-page " + shell_word(is) + " SOURCE";
  std::string in = is.empty() ? "without one" : "in " + is;
  // text is the lab's file before the change: a code_page in it settles the matter, whatever the
  // bank's bytes would read as.
  if (value_in(text, "code_page", &recorded))
    return "the bank was built " + (was.empty() ? "without a code page" : "in " + was) + ", and " +
           in + " its students would see other letters; mend: " + mend;
  if (is_utf8) return utf8 ? "" : "the bank does not read as letters " + in + "; mend: " + mend;
  // The new code page is not UTF-8 from here on, so a bank whose high bytes form valid UTF-8 would
  // be misread in it.
  if (utf8)
    return "the bank is UTF-8, and " + in + " its students would see other letters; mend: " + mend;
  CodePage cp;
  if (is.empty() || !make_code_page(is, "UTF-8", &cp, nullptr) ||
      !reads_as_letters(bytes, cp, kSeparator))
    return "the bank does not read as letters " + in + "; mend: " + mend;
  return "";
}

// Edits the text in memory and writes it once, after every check, so one refused argument leaves
// the file as it was, the earlier arguments' changes included.
int set_settings(const Context& ctx) {
  Settings machine = load_settings(ctx.settings_path);
  std::string text = lab_settings_text(ctx.dir);
  Settings before = machine;
  overlay_lab_settings(text, &before, nullptr);
  for (const std::string& arg : ctx.args) {
    // Splits at the first =, so a value may hold more of them. Needs the = that assignments
    // demands: without one, npos + 1 wraps to 0 and "es" would be both name and value.
    std::string name = arg.substr(0, arg.find('=')), value = arg.substr(arg.find('=') + 1);
    if (std::string why = refusal(ctx, name, value); !why.empty()) {
      error(why);
      return 1;
    }
    // Each argument works on the text the one before it left.
    text = value.empty() ? without_setting(text, name) : with_setting(text, name, value);
  }
  // Starts from machine, not before: a setting just removed would otherwise keep the lab's old
  // value instead of falling back to the settings file's.
  Settings after = machine;
  overlay_lab_settings(text, &after, nullptr);
  // The lab's file is read afresh because text already holds the new code_page, which would pass
  // for one recorded with the bank. The code pages compared are those in force, so removing the
  // lab's is judged by what the settings file then gives.
  std::string why =
      code_page_refusal(ctx, lab_settings_text(ctx.dir), before.code_page, after.code_page);
  if (!why.empty()) {
    error_at(ctx.data_path(kQuestionBankFile), 0, why);
    return 1;
  }
  // Measured once all arguments are in, as the limit is on the whole file.
  if (text.size() > static_cast<size_t>(kMaxLabSettingsBytes)) {
    error_at(lab_settings_path(ctx.dir), 0, "more than 4 KiB, which quizgate does not read");
    return 1;
  }
  gid_t group;
  if (program_group(&group)) {  // as build: nothing is written where others could read it
    if (auto f = build_refusal(ctx.dir, group)) {
      error(f->file + ": " + f->message);
      return 1;
    }
  }
  std::string err;
  if (!write_lab_file(ctx.dir, kLabSettingsFile, text, &err)) {
    error(err);
    return 1;
  }
  confirm(ctx, "the settings of " + ctx.dir + " written to " + lab_settings_path(ctx.dir));
  return 0;
}

int cmd_settings(Context& ctx) {
  return ctx.args.empty() ? show_settings(ctx) : set_settings(ctx);
}

// Each argument is NAME=VALUE, with a name.
bool assignments(const Context& ctx) {
  // "=es" has no name and is turned down; "language=" passes, as the way to unset. An empty list
  // passes too, which lets the bare command reach the listing.
  for (const std::string& arg : ctx.args)
    if (arg.find('=') == std::string::npos || arg.find('=') == 0) return false;
  return true;
}

}  // namespace

const Command kSettingsCommand{
    .name = "settings",
    .args = "[NAME=VALUE...]",
    .min_args = 0,
    .max_args = 16,
    .options = {},
    .usage = "",
    .summary = "show or set the lab's own settings (lab.cfg)",
    .help =
        "Without arguments, shows each setting the lab runs with and where it comes\n"
        "from: the lab's own file (lab.cfg in the lab), the settings file, or the\n"
        "default. With NAME=VALUE, sets it in the lab's file; NAME= removes it, so the\n"
        "settings file's holds again. No root needed: the file is the lab's own, mode\n"
        "0640 in quizgate's group. A lab sets code_page, language, true_false,\n"
        "question_draw (clock or kernel) and instructor_at_screen (only no); the\n"
        "instructor password and record_limit stay the administrator's. A code_page\n"
        "other than the one the bank was built in is refused: run build --code-page\n"
        "again, which records the new one.\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 settings\n"
        "  quizgate-admin --dir /srv/lab3 settings language=es question_draw=kernel\n",
    .run = cmd_settings,
    .arguments_fit = assignments};

}  // namespace quizgate
