// Reading any password file, and writing then reading back any storable password.
#include "memfile.h"
#include "password_file.h"
#include "textfile.h"

using namespace quizgate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    fuzz::MemFile file(bytes);
    Password got = read_password(file.path());
    // Each character is the byte at its position, read as the text rules read it: the byte
    // itself, end of file for a 26 or past the end, and for a 13 the read one offset on.
    TextFile f;
    std::string err;
    FUZZ_CHECK(f.open(file.path(), &err));
    for (int i = 1; i <= kPasswordLength; ++i) {
      std::int64_t k = password_position(i);
      int b = k < static_cast<std::int64_t>(size) ? data[k] : kEof;
      if (b == 13)
        FUZZ_CHECK(got[i] == f.read_at(k + 1));
      else
        FUZZ_CHECK(got[i] == (b == 26 ? kEof : b));
    }
    // A file as written holds a password that reads back and writes the same bytes.
    if (as_written(bytes)) {
      FUZZ_CHECK(storable(got));
      FUZZ_CHECK(password_file_bytes(got) == bytes);
    }
  }
  if (size >= 6) {
    Password pas{};
    for (int i = 1; i <= kPasswordLength; ++i) pas[i] = data[i - 1];
    std::string file_bytes = password_file_bytes(pas);
    fuzz::MemFile written(file_bytes);
    // Only a storable password's file is one as written: another holds a 10, 13 or 26.
    FUZZ_CHECK(as_written(file_bytes) == storable(pas));
    if (storable(pas)) {
      FUZZ_CHECK(file_bytes.size() == static_cast<size_t>(kPasswordFileSize));
      FUZZ_CHECK(read_password(written.path()) == pas);
    }
  }
  return 0;
}
