// A single-byte code page, as the old console had one: tables that turn its bytes into the
// terminal's encoding and the terminal's characters back into its bytes, built once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quizgate {

struct CodePage {
  std::string name;
  std::array<std::string, 256> out;         // byte -> characters in the target
  std::unordered_map<std::string, int> in;  // a character of the target -> byte
  bool target_utf8 = false;
};

// Builds the tables between the code page called name and the encoding target (as iconv
// names them). False, with err set, when iconv does not know name or it is not a
// single-byte code page (err may be null). A byte that the target lacks shows as "?".
bool make_code_page(const std::string& name, const std::string& target, CodePage* cp,
                    std::string* err);

// The terminal's encoding, from the locale (setlocale must have been called): UTF-8 where
// the locale's codeset is ASCII (C, POSIX, a locale not generated).
std::string terminal_codeset();

// Encodes text of cp's target encoding (UTF-8, for a cp made with target "UTF-8") in code
// page cp; false at the first character that cp lacks, with that character in *missing, or
// at bytes that are no UTF-8 character of a UTF-8 target, with *missing empty.
bool encode(std::string_view text, const CodePage& cp, std::string* out, std::string* missing);

// Decodes bytes of the code page into its target encoding.
std::string decode(std::string_view bytes, const CodePage& cp);

// The length of the character of the target encoding that starts with lead.
size_t char_length(const CodePage& cp, unsigned char lead);

// The offset of the first byte of bytes that is no character of cp, or -1.
std::int64_t first_undefined_byte(std::string_view bytes, const CodePage& cp);

// Whether at least nine in ten of the bytes above 127 of bytes, skip excepted, read as
// letters in cp (made with target UTF-8), the marks ¿ ¡ « » counted with them; true when
// there are none.
bool reads_as_letters(std::string_view bytes, const CodePage& cp, int skip);

// The common code pages (of old DOS and Windows labs, Cyrillic and Western) in which at
// least nine in ten of the bytes above 127 of bytes, skip excepted, read as letters (as
// reads_as_letters counts them).
std::vector<std::string> likely_code_pages(std::string_view bytes, int skip);

}  // namespace quizgate
