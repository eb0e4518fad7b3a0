// Question categories as Moodle's importers read their paths (GIFT's $CATEGORY: lines,
// Moodle XML's category entries), so that a build can take one category of a course's
// export and its subcategories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quizgate {

// A category as its source declares it, and the line where it does: the questions after
// it, up to the next, are in it.
struct CategoryMark {
  int line = 0;
  std::string path;
};

// The names of a category path as Moodle splits it: at each "/" that is not part of a
// "//", each name trimmed, "//" in it read as "/". A leading context ("$course$",
// "$system$", "$cat$", "$module$") and the top category ("top") are left out: exports of
// Moodle's versions name them or not, and they are the same category either way.
std::vector<std::string> category_names(std::string_view path);

// Whether a question in the category of the names is in the chosen category or one of
// its subcategories. The empty chosen path is the top category, which holds all.
bool in_category(const std::vector<std::string>& names, const std::vector<std::string>& chosen);

// A category as an instructor chooses it: a path, or the end of one in whole names ("Semana
// 3" for "Por defecto en Redes 2027/Semana 3"), unless it starts at the top category ("top/..."
// or a context such as "$course$/..."), when it is a whole path.
struct ChosenCategory {
  std::string spelled;  // as given
  std::vector<std::string> names;
  bool from_top = false;
};
ChosenCategory chosen_category(std::string_view spelled);

// Each category among names and the categories above it that chosen names, as the count of
// names of its path (names[0..n)), shortest first: where chosen's names end the path. The
// top category, for chosen's names empty, is 0.
std::vector<size_t> chosen_in(const std::vector<std::string>& names, const ChosenCategory& chosen);

// The names as a path to show and to choose by ("Week 1/Loops"; a "/" in a name as "//");
// "top" for none.
std::string category_path(const std::vector<std::string>& names);

}  // namespace quizgate
