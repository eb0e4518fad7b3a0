#include "accounts.h"

#include <grp.h>
#include <pwd.h>

namespace quizgate {

std::string group_name(gid_t gid) {
  group* g = getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string user_name(uid_t uid) {
  passwd* p = getpwuid(uid);
  return p != nullptr ? p->pw_name : std::to_string(uid);
}

bool in_group(uid_t uid, gid_t gid) {
  passwd* p = getpwuid(uid);
  if (p == nullptr) return false;
  if (p->pw_gid == gid) return true;
  std::string name = p->pw_name;
  group* g = getgrgid(gid);
  if (g == nullptr) return false;
  for (char** m = g->gr_mem; *m != nullptr; ++m)
    if (name == *m) return true;
  return false;
}

bool trusted_owner(uid_t uid, gid_t group) {
  return uid == 0 || in_group(uid, group);
}

}  // namespace quizgate
