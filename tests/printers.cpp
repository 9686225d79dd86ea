/*
 * Writes enumeration values as qualified names through overloads that GoogleTest finds by
 * argument-dependent lookup. Each named case returns at once, so only a value that matches no case
 * reaches the last line, which prints its number.
 */
#include "printers.h"

void PrintTo(read_status status, std::ostream* os) {
  switch (status) {
    case read_status::ok:
      *os << "read_status::ok";
      return;
    case read_status::no_number:
      *os << "read_status::no_number";
      return;
    case read_status::out_of_range:
      *os << "read_status::out_of_range";
      return;
    case read_status::ended:
      *os << "read_status::ended";
      return;
    case read_status::read_error:
      *os << "read_status::read_error";
      return;
    case read_status::tie_error:
      *os << "read_status::tie_error";
      return;
  }
  *os << "read_status(" << static_cast<int>(status) << ")";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added outcome.
void PrintTo(menu_outcome outcome, std::ostream* os) {
  switch (outcome) {
    case menu_outcome::quit:
      *os << "menu_outcome::quit";
      return;
    case menu_outcome::input_ended:
      *os << "menu_outcome::input_ended";
      return;
    case menu_outcome::read_error:
      *os << "menu_outcome::read_error";
      return;
    case menu_outcome::write_error:
      *os << "menu_outcome::write_error";
      return;
  }
  *os << "menu_outcome(" << static_cast<int>(outcome) << ")";
}
