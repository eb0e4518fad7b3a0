#include "record_queries.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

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

namespace {

// What the record holds of one student.
struct Student {
  std::int64_t attempts = 0, unfinished = 0;
  std::unordered_map<std::int64_t, std::int64_t> per_day;  // attempts by UTC day
};

// The day a student took the most attempts on (the first such), and their number.
std::pair<std::int64_t, std::int64_t> busiest_day(const Student& s) {
  std::pair<std::int64_t, std::int64_t> most{0, 0};
  for (const auto& [day, n] : s.per_day)
    if (n > most.second || (n == most.second && day < most.first)) most = {day, n};
  return most;
}

// Each student whose attempts are a loop, by name, and what they did.
void add_floods(const std::unordered_map<std::string, Student>& students,
                const RecordCounts& counts, std::vector<RecordFinding>* found) {
  std::vector<std::string> names;
  for (const auto& [user, s] : students) names.push_back(user);
  std::sort(names.begin(), names.end());
  for (const std::string& user : names) {
    const Student& s = students.at(user);
    bool capped = std::any_of(counts.capped.begin(), counts.capped.end(),
                              [&](const CappedMark& m) { return m.user == user; });
    auto [day, most] = busiest_day(s);
    std::string did;
    if (s.unfinished >= kFloodStarts)
      did = shown(user) + " started " + plural(s.unfinished, "attempt", "attempts") +
            " never finished (of " + std::to_string(s.attempts) + " in all)";
    else if (most >= kFloodPerDay)
      did = shown(user) + " took " + plural(most, "attempt", "attempts") + " on " +
            utc_time(day * 86400).substr(0, 10) + " (" + std::to_string(s.attempts) +
            " in all), where a test needs a few a day";
    else if (!capped)
      continue;
    else
      did = shown(user) + " has " + plural(s.attempts, "attempt", "attempts") + " in the record";
    found->push_back({did + ": a loop, which fills the record" +
                          (capped ? "; quizgate stopped recording their attempts at their share "
                                    "of the record, and no other student's"
                                  : ""),
                      "ask " + shown(user) + " why"});
  }
}

}  // namespace

std::vector<RecordFinding> record_findings(const std::string& path, std::int64_t limit) {
  std::unordered_map<std::string, Student> students;
  RecordCounts counts;
  std::string err;
  bool read = read_record_file(
      path,
      [&](Attempt&& a) {
        Student& s = students[a.user];
        ++s.attempts;
        s.unfinished += a.score < 0;
        std::int64_t t = a.time();
        ++s.per_day[t >= 0 ? t / 86400 : -1];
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
  if (counts.no_space > 0)
    found.push_back(
        {"quizgate kept attempts out for short free space " +
             plural(counts.no_space, "time", "times") + ", first at " +
             utc_time(counts.first_no_space, TimeText::kMinutes) + " UTC, last at " +
             utc_time(counts.last_no_space, TimeText::kMinutes) +
             " UTC: the attempts after each mark, until space was freed, are not in the record",
         "keep free space on its file system (df -h " + dir + ")"});
  add_floods(students, counts, &found);
  return found;
}

std::vector<RecordFinding> space_findings(const std::string& path, std::int64_t limit) {
  struct statvfs fs {};
  struct stat st {};
  if (statvfs(path.c_str(), &fs) != 0 || stat(path.c_str(), &st) != 0 || fs.f_blocks == 0)
    return {};
  auto free = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  auto total = static_cast<std::int64_t>(fs.f_blocks) * static_cast<std::int64_t>(fs.f_frsize);
  std::int64_t margin = record_space_margin(total);
  std::int64_t room = limit > st.st_size ? limit - st.st_size : 0;
  std::string dir = path.substr(0, path.rfind('/') + 1);
  std::string free_text = std::to_string(free) + " bytes free, ";
  // A line takes a few hundred bytes: below that above the margin, nothing is added.
  if (free - margin < 1024)
    return {{"its file system has " + free_text + "less than the " + std::to_string(margin) +
                 " quizgate keeps free: quizgate records no attempt now",
             "free space on it (df -h " + dir + "): each byte above the margin records"}};
  if (free - margin < room)
    return {{"its file system has " + free_text + std::to_string(free - margin) + " above the " +
                 std::to_string(margin) +
                 " quizgate keeps free, less than the record's room under its limit (" +
                 std::to_string(room) + "): quizgate will stop recording before the limit",
             "free space on it (df -h " + dir + "), or lower record_limit to fit"}};
  return {};
}

}  // namespace quizgate
