// The commands for a lab as a whole: init makes one, check reports what is wrong with it.
#include <langinfo.h>
#include <string.h>
#include <sys/types.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string_view>
#include <vector>

#include "answer_key.h"
#include "codepage.h"
#include "commands.h"
#include "data_file_checks.h"
#include "inspection.h"
#include "key_and_bank.h"
#include "key_and_bank_writer.h"
#include "lab.h"
#include "lab_audit.h"
#include "lab_check.h"
#include "lab_setup.h"
#include "opened_bank.h"
#include "password_file.h"
#include "question_bank.h"
#include "record_queries.h"
#include "settings.h"
#include "settings_writer.h"
#include "text.h"
#include "textfile.h"

namespace quizgate {
namespace {

int cmd_check(Context& ctx) {
  gid_t group;
  bool labs = program_group(&group);  // only an installed, setgid quizgate has labs
  LabCheck check = check_lab(ctx.dir, ctx.settings_path, ctx.code_page,
                             labs ? std::optional<gid_t>(group) : std::nullopt, ctx.utf8_bank);
  for (const Finding& f : check.findings) error_at(f.file, f.line, f.message);
  if (!check.summary.empty()) std::printf("%s: %s\n", ctx.dir.c_str(), check.summary.c_str());
  std::printf("%s: %s\n", ctx.dir.c_str(), check.draw.c_str());
  std::string build = current_build(ctx.dir);
  std::printf("%s: %s%s\n", ctx.dir.c_str(), build.empty() ? "" : ("build " + build + "; ").c_str(),
              recording_summary(ctx.dir).c_str());
  if (!check.findings.empty()) return 1;
  std::printf("%s: no problems found\n", ctx.dir.c_str());
  return 0;
}
int cmd_init(Context& ctx) {
  gid_t group;
  std::string err;
  if (!program_group(&group)) {
    error("quizgate beside " + std::string(kProgram) +
          " is not setgid to a group, so there are no labs here; install the package (or "
          "make it setgid: see the README)");
    return 1;
  }
  // Refused before anything is changed: a shared directory keeps its mode.
  std::vector<Finding> refusals = init_refusals(ctx.dir, group);
  for (const Finding& f : refusals) error(f.file + ": " + f.message);
  if (!refusals.empty()) return 1;
  if (!init_lab(ctx.dir, group, &err)) {
    error(err);
    return 1;
  }
  std::vector<Finding> foreign = foreign_entries(ctx.dir, group);
  for (const Finding& f : foreign) error(f.file + ": " + f.message);
  if (!foreign.empty()) return 1;
  confirm(ctx, ctx.dir +
                   " is a lab: students may enter it and take the test, but not list, read or "
                   "change its files");
  return 0;
}

}  // namespace

const Command kInitCommand{
    .name = "init",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = {},
    .usage = "",
    .summary = "make a lab: students take the test, never its files",
    .help =
        "Makes the directory (--dir, created when missing) a lab: your own, in\n"
        "quizgate's group, mode 2751, so that students may enter it and run quizgate\n"
        "there but not list, read, create, remove or rename anything in it. The data\n"
        "files already in it get the group and the modes quizgate needs (0640, the\n"
        "password file 0660). You must be a member of the group quizgate (as root:\n"
        "usermod -aG quizgate NAME, then log in again). build and user-password keep\n"
        "the modes from then on; check reports any mode, owner or group that lets a\n"
        "student in, with the command that mends it.\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 init\n",
    .run = cmd_init,
    .needs_dir = false};

const Command kCheckCommand{
    .name = "check",
    .args = "",
    .min_args = 0,
    .max_args = 0,
    .options = kCodePageOptions,
    .usage = "[--code-page NAME]",
    .summary = "list every problem of the lab, and what mends it",
    .help =
        "Reads the bank, the key, the password file and the settings file as quizgate\n"
        "reads them, and reports everything that would make a test go otherwise than\n"
        "meant: a short or mismatched pair, bytes the program reads in its own way,\n"
        "screens that scroll on 80x25, duplicated questions, a key one letter\n"
        "dominates, passwords that cannot work. Prints the number of questions and the\n"
        "spread of the right answers. Exits with 1 when it found anything.\n"
        "\n"
        "options:\n"
        "  --code-page NAME  the code page the bank is in (default: the settings')\n"
        "\n"
        "example:\n"
        "  quizgate-admin --dir /srv/lab3 check\n",
    .run = cmd_check};

}  // namespace quizgate
