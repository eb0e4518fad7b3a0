#include "password_file.h"

#include <iterator>

#include "atomic_write.h"
#include "textfile.h"

namespace quizgate {
namespace {

// The first password position and the spacing of the six: 17, 54, 91, 128, 165, 202.
constexpr std::int64_t kFirst = 17;
constexpr std::int64_t kSpacing = 37;

// The 234 characters around the password, the same in every file written.
constexpr char kCover[] =
    "f7jbfxd86crowqm9vvrtndqspdj3wqywn36jcoinmrij098a51a5suha9mfak0eclwzp5equpb19sj"
    "birr8htf1jc89q3gd14ktj8swkftaocuctmeu7kxohlj4gejr1njglhq1gi1b73lv9c3plcoi2fbak"
    "5jdwx8viwr98onlz126hmwp4wbx4968b74uv1oxmri0oz48pz2vb0asd7fcropw0s48kesqurjpcd6";
static_assert(sizeof kCover - 1 == kPasswordFileSize - kPasswordLength);
static_assert(
    [] {
      for (size_t i = 0; i + 1 < sizeof kCover; ++i)
        if (!((kCover[i] >= 'a' && kCover[i] <= 'z') || (kCover[i] >= '0' && kCover[i] <= '9')))
          return false;
      return true;
    }(),
    "the cover text is lower-case letters and digits");
static_assert(kFirst + (kPasswordLength - 1) * kSpacing < kPasswordFileSize);

}  // namespace

Password password_from(std::string_view six) {
  Password pas{};
  for (int i = 1; i <= kPasswordLength; ++i)
    pas[i] = static_cast<unsigned char>(six[static_cast<size_t>(i - 1)]);
  return pas;
}

std::string password_bytes(const Password& pas) {
  std::string six;
  for (int i = 1; i <= kPasswordLength; ++i) six.push_back(static_cast<char>(pas[i]));
  return six;
}

std::int64_t password_position(int i) {
  return kFirst + (i - 1) * kSpacing;
}

Password read_password(const std::string& path) {
  Password pas{};
  TextFile f;
  f.open(path);  // a file that cannot be opened reads as end of file everywhere
  for (int i = 1; i <= kPasswordLength; ++i) pas[i] = f.read_at(password_position(i));
  return pas;
}

bool storable(const Password& pas) {
  for (int i = 1; i <= kPasswordLength; ++i) {
    int c = pas[i];
    if (c < 0 || c > 255 || c == 10 || c == 13 || c == 26) return false;
  }
  return true;
}

std::string password_file_bytes(const Password& pas) {
  std::string plain;
  plain.reserve(kPasswordFileSize);
  const char* cover = kCover;
  for (int i = 1; i <= kPasswordLength; ++i) {
    while (static_cast<std::int64_t>(plain.size()) < password_position(i))
      plain.push_back(*cover++);
    plain.push_back(static_cast<char>(pas[i]));
  }
  plain.append(cover);
  return to_text(plain);
}

bool as_written(std::string_view bytes) {
  // A password the file can hold has no 10, 13 or 26, so its file is 240 bytes with each
  // character standing as it is at its position.
  if (std::ssize(bytes) != kPasswordFileSize) return false;
  Password pas{};
  for (int i = 1; i <= kPasswordLength; ++i)
    pas[i] = static_cast<unsigned char>(bytes[static_cast<size_t>(password_position(i))]);
  return storable(pas) && password_file_bytes(pas) == bytes;
}

bool write_password(const std::string& path, const Password& pas, std::string* err,
                    const std::optional<FileAccess>& access) {
  std::string bytes = password_file_bytes(pas);
  return access ? rewrite_file(path, bytes, &*access, err) : replace_file(path, bytes, err);
}

}  // namespace quizgate
