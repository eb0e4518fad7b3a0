// quizgate-admin: makes, checks and exports a test's data files and sets the passwords.
#include "admin.h"
#include "catalog.h"

int main(int argc, char** argv) {
  quizgate::bind_catalogs(QUIZGATE_LOCALE_DIR);
  return quizgate::admin_main(argc - 1, argv + 1, QUIZGATE_SETTINGS_FILE);
}
