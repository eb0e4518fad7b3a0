// quizgate-admin: makes, checks and exports a test's data files and sets the passwords.
#include "admin.h"

int main(int argc, char** argv) {
  return quizgate::admin_main(argc - 1, argv + 1, QUIZGATE_SETTINGS_FILE);
}
