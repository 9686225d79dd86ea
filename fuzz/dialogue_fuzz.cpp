// The whole dialogue on arbitrary bytes: it must end, and its output must be a run of menus, each
// followed by the invalid-choice message or by nothing, closed by a line end if the input ran out.
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz_streams.h"
#include "menu_loop.h"

namespace {

#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (false)

constexpr std::string_view MENU =
    "\nMenu Choices:\n\n"
    "1. Display the list of People\n"
    "2. Add a new person to the list\n"
    "3. Change a person's name\n"
    "4. Change a person's age\n"
    "5. Change a person's GPA\n\n"
    "6. Quit this program\n\n"
    "Enter your choice: ";
constexpr std::string_view INVALID = "\n\n*** Invalid Choice: Please Reenter ***\n\n";

bool take(std::string_view& text, std::string_view part) {
  if (!text.starts_with(part)) return false;
  text.remove_prefix(part.size());
  return true;
}

// Output := MENU (INVALID? MENU)* ["\n" when the input ended]
bool well_formed(std::string_view output, menu_outcome outcome) {
  if (!take(output, MENU)) return false;
  for (;;) {
    if (output.empty()) return outcome == menu_outcome::quit;
    if (output == "\n") return outcome == menu_outcome::input_ended;
    take(output, INVALID);
    if (!take(output, MENU)) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_source source{.data = data + 1, .size = size - 1, .piece = std::size_t{data[0]} % 17 + 1};
  fuzz_sink sink;
  auto out = std::make_unique<text_output>();
  open_output(*out, sink.sink(), (data[0] & 0x80) != 0);
  auto in = std::make_unique<choice_input>();
  open_input(*in, source.source(), out.get());

  menu_outcome outcome = run_dialogue(*in, *out);
  CHECK(outcome == menu_outcome::quit || outcome == menu_outcome::input_ended);
  CHECK(well_formed(sink.written, outcome));
  // 6 is written with a 6 in every notation: 6, +6, 06, 0x6, 0000006.
  CHECK(outcome != menu_outcome::quit ||
        std::string_view(reinterpret_cast<const char*>(source.data), source.size).find('6') !=
            std::string_view::npos);
  return 0;
}
