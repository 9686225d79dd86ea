#pragma once

#include <string>
#include <string_view>
#include <vector>

// The dialogue's texts, read from tests/texts/ rather than taken from the program, so that a
// changed byte there fails the tests.
#include "dialogue_text_bytes.h"

inline const std::string MENU{MENU_TEXT};
inline const std::string INVALID{INVALID_CHOICE_TEXT};

// The menu's texts, each written at once on a terminal: a line with its line end and the empty
// lines after it (the first also with the empty line before it), and the prompt.
inline const std::vector<std::string> MENU_LINES = [] {
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (std::size_t i = 1; i < MENU.size(); ++i) {
    bool after_line_ends = MENU[i - 1] == '\n' && MENU[i] != '\n';
    if (after_line_ends && MENU.find_first_not_of('\n', start) < i) {
      texts.push_back(MENU.substr(start, i - start));
      start = i;
    }
  }
  texts.push_back(MENU.substr(start));
  return texts;
}();

// How a run of menus is closed: by one line end (the input ended), or by nothing more.
enum class closed_by { line_end, nothing };

// Whether `output` is a run of menus, each followed by the invalid-choice message or by nothing,
// and closed as `closing` says.
inline bool is_run_of_menus(std::string_view output, closed_by closing) {
  auto take = [&output](std::string_view part) {
    if (!output.starts_with(part)) return false;
    output.remove_prefix(part.size());
    return true;
  };
  if (!take(MENU)) return false;
  for (;;) {
    if (output.empty()) return closing == closed_by::nothing;
    if (output == "\n") return closing == closed_by::line_end;
    take(INVALID);
    if (!take(MENU)) return false;
  }
}
