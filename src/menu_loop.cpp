#include "menu_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string_view>

#include "people_table.h"

namespace {

constexpr std::string_view MENU_TEXTS[] = {
    "\nMenu Choices:\n\n",
    "1. Display the list of People\n",
    "2. Add a new person to the list\n",
    "3. Change a person's name\n",
    "4. Change a person's age\n",
    "5. Change a person's GPA\n\n",
    "6. Quit this program\n\n",
    "Enter your choice: ",
};

constexpr std::size_t MENU_SIZE =
    std::accumulate(std::begin(MENU_TEXTS), std::end(MENU_TEXTS), std::size_t{0},
                    [](std::size_t size, std::string_view text) { return size + text.size(); });

constexpr std::array<char, MENU_SIZE> join_menu() {
  std::array<char, MENU_SIZE> whole{};
  auto end = whole.begin();
  for (std::string_view text : MENU_TEXTS) end = std::copy(text.begin(), text.end(), end);
  return whole;
}

// The menu's texts in one piece, for output that is not shown text by text.
constexpr auto WHOLE_MENU = join_menu();

constexpr std::string_view INVALID_CHOICE_TEXT = "\n\n*** Invalid Choice: Please Reenter ***\n\n";

constexpr std::int16_t QUIT_CHOICE = 6;

bool write_menu(text_output& out) {
  // Held in one piece where it fits, the common case, which is looked at first; on a terminal
  // each text is shown as soon as it is written. The bytes are the same either way.
  if (hold_text(out, WHOLE_MENU)) return true;
  if (!out.interactive) return write_text(out, WHOLE_MENU);
  return std::all_of(std::begin(MENU_TEXTS), std::end(MENU_TEXTS),
                     [&out](std::string_view text) { return write_text(out, text); });
}

}  // namespace

menu_outcome run_dialogue(choice_input& in, text_output& out) {
  // The dialogue owns the table for the whole run, though no choice reads or changes it yet.
  people_table people;
  create_people_table(people);

  // Each loop goes on while its 16-bit flag holds 1. The flags are kept as numbers rather than
  // bools on purpose: they are the dialogue's state, of the same width as the choice.
  std::int16_t choice = 0;
  std::int16_t keep_running = 1;
  while (keep_running == 1) {
    std::int16_t need_choice = 1;
    while (need_choice == 1) {
      if (!write_menu(out)) return menu_outcome::write_error;
      read_status status = read_choice(choice, in);
      // One comparison on the path of every choice: the rare statuses, which store no choice,
      // come last.
      if (status >= read_status::ended) {
        if (status == read_status::read_error) return menu_outcome::read_error;
        if (status == read_status::tie_error) return menu_outcome::write_error;
        // Finish the prompt's line, so that the shell's prompt does not follow it.
        return write_text(out, "\n") && flush_output(out) ? menu_outcome::input_ended
                                                          : menu_outcome::write_error;
      }
      if (choice < 1 || choice > QUIT_CHOICE) {
        if (!write_text(out, INVALID_CHOICE_TEXT)) return menu_outcome::write_error;
      } else {
        need_choice = 0;
      }
    }
    if (choice == QUIT_CHOICE) keep_running = 0;
  }
  return flush_output(out) ? menu_outcome::quit : menu_outcome::write_error;
}
