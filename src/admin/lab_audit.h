// What in a lab's modes, owners and groups, and in the settings file's, lets a student read
// or change what they must not, or keeps quizgate from working: the part of quizgate-admin
// check that looks at the file system rather than at the files' contents.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "finding.h"

namespace quizgate {

// s as one word of a shell command line, quoted where it needs to be.
std::string shell_word(const std::string& s);

// Every finding about the modes, owners and groups of the lab dir (the directory, its data
// files, everything else in it as foreign_entries finds, and the directories above it that
// let others move it away) and of the settings file at settings_path, for the program's
// group. Each says what lets a student read or change what they must not, or keeps quizgate
// from working, and ends in "; mend: COMMAND".
std::vector<Finding> lab_findings(const std::string& dir, const std::string& settings_path,
                                  gid_t group);

// The entries in the lab dir (and below it) that someone the lab cannot trust owns, each
// with the command that removes it: a data file of anyone but root and the instructors (the
// members of group), and anything else of anyone but root and the lab's instructor, such as
// a commit mark or pending files planted while the lab was open.
std::vector<Finding> foreign_entries(const std::string& dir, gid_t group);

// Why dir, a directory, is not a lab of group that an instructor or root owns; none when it
// is one.
std::optional<Finding> not_a_lab(const std::string& dir, gid_t group);

// What keeps init from making dir a lab, each with its mend, found before anything is
// changed: a directory that others may write or that has the sticky bit (one shared with
// others, such as /tmp) and is not a lab already; and what lab_findings reports of the
// directories above it (of a dir still to be made, above the part of it that is there).
std::vector<Finding> init_refusals(const std::string& dir, gid_t group);

// Why build must write nothing into dir on a system with labs of group: dir is not a lab
// and a user other than the one building, or root, owns it or may write it, so that it may
// be a directory put in a lab's place, where others could read or replace the key. None
// when dir may be written (or is not there: the write reports that).
std::optional<Finding> build_refusal(const std::string& dir, gid_t group);

}  // namespace quizgate
