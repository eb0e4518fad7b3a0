// Any settings file: parsing never fails, and setting a value then parsing again gives it
// back while the other settings stay. As a lab's own file, it changes none of the
// administrator's settings and never opens the instructor's path that the machine closed.
#include "memfile.h"
#include "settings.h"
#include "settings_writer.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<Finding> findings;
  Settings before = parse_settings(text, &findings);
  for (const Finding& f : findings) FUZZ_CHECK(f.line >= 1);
  Settings after = parse_settings(with_setting(text, "instructor_password", "$y$fuzz"), nullptr);
  FUZZ_CHECK(after.instructor_password == "$y$fuzz");
  FUZZ_CHECK(after.code_page == before.code_page);
  fuzz::MemFile file(text);
  FUZZ_CHECK(load_settings(file.path()).instructor_password == before.instructor_password);
  acceptable_hash(before.instructor_password);

  for (bool at_screen : {true, false}) {
    Settings machine;
    machine.instructor_password = "$y$machine";
    machine.record_limit = 12345;
    machine.instructor_at_screen = at_screen;
    Settings lab = machine;
    std::vector<Finding> lab_findings;
    overlay_lab_settings(text, &lab, &lab_findings);
    for (const Finding& f : lab_findings) FUZZ_CHECK(f.line >= 1 && !f.message.empty());
    FUZZ_CHECK(lab.instructor_password == machine.instructor_password);
    FUZZ_CHECK(lab.record_limit == machine.record_limit);
    FUZZ_CHECK(at_screen || !lab.instructor_at_screen);
  }
  return 0;
}
