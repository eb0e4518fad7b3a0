#include "record_queries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "attempt_record.h"
#include "key_and_bank.h"
#include "lab_setup.h"
#include "record_reader.h"
#include "results.h"
#include "textfile.h"

namespace quizgate {

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string current_build(const std::string& dir) {
  TextFile key, bank;
  if (!open_key_and_bank(dir, &key, &bank)) return "";
  return build_identity(key, bank);
}

namespace {

// The latest record that record new kept in dir (results-DATE.log, then
// results-DATE-N.log), by its date and number; "" where there is none.
std::string latest_kept_record(const std::string& dir) {
  std::string latest, latest_key;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return latest;
  for (const dirent* e; (e = readdir(d)) != nullptr;) {
    std::string_view name = e->d_name;
    if (!name.starts_with("results-") || !name.ends_with(".log") || name.size() < 22) continue;
    // The date, then the number (1 for none) as nine digits, so that keys sort as they are.
    std::string_view number = name.substr(18, name.size() - 22);
    if (number.starts_with('-')) number.remove_prefix(1);
    if (number.size() > 9) continue;
    std::string key = std::string(name.substr(8, 10)) +
                      std::string(9 - std::max<size_t>(number.size(), 1), '0') +
                      (number.empty() ? "1" : std::string(number));
    if (key > latest_key) {
      latest_key = key;
      latest = name;
    }
  }
  closedir(d);
  return latest;
}

}  // namespace

std::string recording_summary(const std::string& dir) {
  std::string path = dir + "/" + kRecordFile;
  Recording r = recording_of(dir);
  if (r == Recording::kNone) {
    // A record that was kept for a term tells that recording was on, and that the record
    // of the terms after it was removed.
    std::string kept = latest_kept_record(dir);
    if (!kept.empty())
      return "recording off: no attempt record, though there was one (" + dir + "/" + kept +
             " was kept from it), so quizgate records nothing (record on starts one)";
    return "recording off: no attempt record (record on starts one)";
  }
  std::string lines = "its lines cannot be read", err;
  RecordCounts counts;
  if (read_record_file(
          path, [](Attempt&&) {}, &counts, &err))
    lines = plural(counts.lines, "line", "lines");
  return std::string(r == Recording::kOn ? "recording on" : "recording off") + ": " + path + ", " +
         lines;
}

std::vector<RecordFinding> record_findings(const std::string& path, std::int64_t limit) {
  struct Student {
    std::int64_t attempts = 0, unfinished = 0;
  };
  std::unordered_map<std::string, Student> students;
  RecordCounts counts;
  std::string err;
  bool read = read_record_file(
      path,
      [&](Attempt&& a) {
        Student& s = students[a.user];
        ++s.attempts;
        s.unfinished += a.score < 0;
      },
      &counts, &err);
  std::vector<RecordFinding> found;
  if (!read) return found;
  std::string dir = path.substr(0, path.rfind('/') + 1);
  if (counts.fragments > 0)
    found.push_back({plural(counts.fragments, "line", "lines") +
                         " that quizgate could not write whole (a full disk, a file size "
                         "limit or a kill during the write), which results passes over",
                     "none needed; if the disk was full, free space on it (df -h " + dir + ")"});
  std::string new_record =
      "raise record_limit in the settings file, or keep this record apart and start a new "
      "one (record off, mv it away, record on)";
  struct stat st {};
  if (counts.stopped > 0)
    found.push_back({"quizgate stopped recording at " +
                         utc_time(counts.first_stop, TimeText::kMinutes) +
                         " UTC, at the record's size limit: no attempt since is in it",
                     new_record});
  else if (limit > 0 && stat(path.c_str(), &st) == 0 && st.st_size + 4096 > limit)
    found.push_back({"the record has " + std::to_string(st.st_size) + " bytes, near its limit of " +
                         std::to_string(limit) + " (record_limit): quizgate soon stops recording",
                     new_record});
  std::vector<std::int64_t> sizes;
  sizes.reserve(students.size());
  for (const auto& [user, s] : students) sizes.push_back(s.attempts);
  if (sizes.empty()) return found;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2),
                   sizes.end());
  std::int64_t usual = std::max<std::int64_t>(1, sizes[sizes.size() / 2]);
  std::vector<std::pair<std::string, Student>> floods;
  for (const auto& [user, s] : students)
    if (s.unfinished >= kFloodStarts && s.unfinished >= kFloodShare * usual)
      floods.emplace_back(user, s);
  std::sort(floods.begin(), floods.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [user, s] : floods)
    found.push_back(
        {shown(user) + " started " + plural(s.unfinished, "attempt", "attempts") +
             " never finished (a student of this record has " +
             plural(usual, "attempt", "attempts") +
             " in all, as a rule): a loop of starts, which fills the record",
         "ask " + shown(user) + " why; the record's limit (record_limit) bounds what it costs"});
  return found;
}

}  // namespace quizgate
