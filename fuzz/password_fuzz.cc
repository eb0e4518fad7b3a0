// Reading any password file, and writing then reading back any storable password.
#include "memfile.h"
#include "password_file.h"
#include "reference.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    fuzz::MemFile file(bytes);
    Password got = read_password(file.path());
    reference::Reader r{bytes};
    for (int i = 1; i <= kPasswordLength; ++i)
      FUZZ_CHECK(got[i] == r.read_at(password_position(i)));
  }
  if (size >= 6) {
    Password pas{};
    for (int i = 1; i <= kPasswordLength; ++i) pas[i] = data[i - 1];
    std::string file_bytes = password_file_bytes(pas);
    fuzz::MemFile written(file_bytes);
    if (storable(pas)) {
      FUZZ_CHECK(file_bytes.size() == static_cast<size_t>(kPasswordFileSize));
      FUZZ_CHECK(read_password(written.path()) == pas);
    }
  }
  return 0;
}
