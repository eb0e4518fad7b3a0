// Any map of logins to Moodle's users, as a spreadsheet may save it: the reader either
// takes it, with a column Moodle knows and no empty login or value, or says why not, each
// message naming the file and a line.
#include "memfile.h"
#include "results.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  UserMap map;
  std::vector<std::string> errors;
  bool ok = parse_user_map(text, "map.csv", &map, &errors);
  FUZZ_CHECK(ok == errors.empty());
  for (const std::string& e : errors) FUZZ_CHECK(e.rfind("map.csv:", 0) == 0);
  if (!ok) return 0;
  FUZZ_CHECK(map.column == "username" || map.column == "email" || map.column == "idnumber");
  for (const auto& [login, value] : map.ids) FUZZ_CHECK(!login.empty() && !value.empty());
  return 0;
}
