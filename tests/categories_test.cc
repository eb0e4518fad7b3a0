// Category paths as Moodle's importers split them, and which questions a chosen category
// takes.
#include "categories.h"

#include <gtest/gtest.h>

namespace quizgate {
namespace {

using Names = std::vector<std::string>;

TEST(Categories, PathsSplitAsMoodleSplitsThem) {
  struct Case {
    const char* path;
    Names names;
    const char* shown;
  };
  const Case cases[] = {
      {"$course$/top/Week 1/Loops", {"Week 1", "Loops"}, "Week 1/Loops"},
      {"$course$/Week 1", {"Week 1"}, "Week 1"},  // exports before Moodle 3.5 had no top
      {"top/Week 1", {"Week 1"}, "Week 1"},
      {" Week 1 / Loops ", {"Week 1", "Loops"}, "Week 1/Loops"},
      {"$system$/top", {}, "top"},
      {"", {}, "top"},
      {"Input//output/Files", {"Input/output", "Files"}, "Input//output/Files"},
      {"a///b", {"a//b"}, "a////b"},  // only a lone slash separates
      {"$course$/top/Default for C101", {"Default for C101"}, "Default for C101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(category_names(c.path), c.names) << c.path;
    EXPECT_EQ(category_path(c.names), c.shown) << c.path;
    EXPECT_EQ(category_names(category_path(c.names)), c.names) << c.path;
  }
}

TEST(Categories, AChosenCategoryTakesItsSubcategories) {
  const Names loops = category_names("$course$/top/Week 1/Loops");
  EXPECT_TRUE(in_category(loops, category_names("Week 1")));
  EXPECT_TRUE(in_category(loops, category_names("$course$/top/Week 1/Loops")));
  EXPECT_TRUE(in_category(loops, category_names("top")));
  EXPECT_FALSE(in_category(loops, category_names("Week 1/Loops/For")));
  EXPECT_FALSE(in_category(loops, category_names("Week")));  // whole names only
  EXPECT_FALSE(in_category(category_names("Week 2"), category_names("Week 1")));
}

// A chosen category names the categories whose path it ends, in whole names, or whose
// path it is from the top.
TEST(Categories, AChosenCategoryNamesThePathsItEnds) {
  struct Case {
    const char* chosen;
    const char* path;
    std::vector<size_t> ends;  // of each category it names, in names of the path
  } cases[] = {
      {"Semana 3", "$course$/top/Por defecto en Redes 2027/Semana 3", {2}},
      {"Semana 3", "$course$/top/Por defecto en Redes 2027/Semana 3/Extra", {2}},
      {"Redes 2027/Semana 3", "Por defecto en Redes 2027/Semana 3", {}},
      {"Semana", "Por defecto en Redes 2027/Semana 3", {}},
      {"Por defecto en Redes 2027", "$course$/top/Por defecto en Redes 2027/Semana 3", {1}},
      {"top/Semana 3", "Curso/Semana 3", {}},
      {"top/Semana 3", "Semana 3/Extra", {1}},
      {"$course$/Curso/Semana 3", "Curso/Semana 3", {2}},
      {"A/B", "A/B/A/B", {2, 4}},
      {"top", "A/B", {0}},
      {"", "A/B", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + " in " + c.path);
    EXPECT_EQ(chosen_in(category_names(c.path), chosen_category(c.chosen)), c.ends);
  }
}

}  // namespace
}  // namespace quizgate
