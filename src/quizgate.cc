// quizgate: a short multiple-choice test behind a password.
#include <cstdio>

#include "catalog.h"
#include "student.h"

int main(int argc, char**) {
  quizgate::bind_catalogs(QUIZGATE_LOCALE_DIR);
  if (argc > 1) {
    std::fputs("usage: quizgate\n", stderr);
    return 2;
  }
  return quizgate::student_main(QUIZGATE_SETTINGS_FILE);
}
