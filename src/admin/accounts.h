// The users and groups of the machine, as a lab's owners and the findings about them name
// them.
#pragma once

#include <sys/types.h>

#include <string>

namespace quizgate {

// The name of the group gid, or its number where it has none.
std::string group_name(gid_t gid);

// The name of the user uid, or its number where it has none.
std::string user_name(uid_t uid);

// Whether the user uid is a member of the group gid, as its primary or as a further group.
bool in_group(uid_t uid, gid_t gid);

// Whether uid may own what a lab of the program's group holds: root, or an instructor (a
// member of group, who can read every lab's files through it anyway). Anyone else is a
// student.
bool trusted_owner(uid_t uid, gid_t group);

}  // namespace quizgate
