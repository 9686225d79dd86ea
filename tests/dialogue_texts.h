#pragma once

#include <string>
#include <string_view>
#include <vector>

// The dialogue's texts, spelled out here rather than taken from the program, so that a changed
// byte there fails the tests.
inline const std::vector<std::string> MENU_LINES = {
    "\nMenu Choices:\n\n",
    "1. Display the list of People\n",
    "2. Add a new person to the list\n",
    "3. Change a person's name\n",
    "4. Change a person's age\n",
    "5. Change a person's GPA\n\n",
    "6. Quit this program\n\n",
    "Enter your choice: ",
};

inline const std::string MENU = [] {
  std::string menu;
  for (const std::string& line : MENU_LINES) menu += line;
  return menu;
}();

inline const std::string INVALID = "\n\n*** Invalid Choice: Please Reenter ***\n\n";

// Whether `output` is a run of menus, each followed by the invalid-choice message or by nothing,
// and closed by one line end exactly when `closed_by_line_end`.
inline bool is_run_of_menus(std::string_view output, bool closed_by_line_end) {
  auto take = [&output](std::string_view part) {
    if (!output.starts_with(part)) return false;
    output.remove_prefix(part.size());
    return true;
  };
  if (!take(MENU)) return false;
  for (;;) {
    if (output.empty()) return !closed_by_line_end;
    if (output == "\n") return closed_by_line_end;
    take(INVALID);
    if (!take(MENU)) return false;
  }
}
