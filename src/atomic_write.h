// Data files written whole and atomically, so that a reader sees the old file or the new
// one, never a mix.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace quizgate {

// Replaces the file at path with data: a temporary file in the same directory, written
// whole, flushed to disk and renamed over the old one, so a crash or a full disk leaves
// the old file or the new one, never a mix. A symbolic link keeps pointing where it did;
// its target is replaced. The new file keeps the old file's mode. Terminating signals are
// held off meanwhile. A temporary file left by an earlier, killed write is removed. When
// the directory cannot take a temporary file but the file itself is writable, the file is
// rewritten in place. On failure the old file is kept and err says why.
bool replace_file(const std::string& path, std::string_view data, std::string* err);

// The mode and group that a replaced file gets, whatever the umask and the old file's.
struct FileAccess {
  mode_t mode;
  gid_t group;  // (gid_t)-1: the group the file is created with
};

// replace_file, with the new file's mode and group set before it takes the old one's place.
bool replace_file(const std::string& path, std::string_view data, const FileAccess& access,
                  std::string* err);

}  // namespace quizgate
