#include "categories.h"

#include <algorithm>

#include "text.h"

namespace quizgate {

namespace {

// The names of the path, split as category_names splits them, with nothing left out.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> names;
  std::string name;
  auto end_name = [&] {
    names.emplace_back(trim(name));
    name.clear();
  };
  for (size_t i = 0; i < path.size();) {
    if (path[i] != '/') {
      name += path[i++];
      continue;
    }
    size_t run = path.find_first_not_of('/', i);
    run = (run == std::string_view::npos ? path.size() : run) - i;
    i += run;
    if (run == 1) {
      end_name();
    } else {
      name.append(run / 2 + run % 2, '/');  // a lone "/" separates; "//" is one in a name
    }
  }
  end_name();
  return names;
}

// Whether a path's first name is the top category or a context above it.
bool names_the_top(const std::string& first) {
  return first == "top" || (first.size() > 2 && first.front() == '$' && first.back() == '$');
}

}  // namespace

std::vector<std::string> category_names(std::string_view path) {
  std::vector<std::string> names = split_path(path);
  size_t from = 0;
  const std::string& first = names.front();
  if (first.size() > 2 && first.front() == '$' && first.back() == '$') ++from;
  if (from < names.size() && names[from] == "top") ++from;
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(from));
  if (names.size() == 1 && names[0].empty()) names.clear();  // an empty path
  return names;
}

ChosenCategory chosen_category(std::string_view spelled) {
  return {std::string(spelled), category_names(spelled), names_the_top(split_path(spelled)[0])};
}

std::vector<size_t> chosen_in(const std::vector<std::string>& names, const ChosenCategory& chosen) {
  std::vector<size_t> ends;
  size_t n = chosen.names.size();
  if (n == 0) return {0};  // the top category, which holds all
  for (size_t end = n; end <= names.size(); ++end) {
    if (chosen.from_top && end > n) break;
    if (std::equal(chosen.names.begin(), chosen.names.end(), names.begin() + (end - n)))
      ends.push_back(end);
  }
  return ends;
}

bool in_category(const std::vector<std::string>& names, const std::vector<std::string>& chosen) {
  if (chosen.size() > names.size()) return false;
  for (size_t i = 0; i < chosen.size(); ++i)
    if (names[i] != chosen[i]) return false;
  return true;
}

std::string category_path(const std::vector<std::string>& names) {
  if (names.empty()) return "top";
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    for (char c : name) path += c == '/' ? std::string("//") : std::string(1, c);
  }
  return path;
}

}  // namespace quizgate
