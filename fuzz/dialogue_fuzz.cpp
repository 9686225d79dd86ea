// The whole dialogue on arbitrary bytes: it must end, and its output must be a run of menus, each
// followed by the invalid-choice message or by nothing, closed by a line end if the input ran out.
#include <cstdint>
#include <memory>
#include <string_view>

#include "dialogue_texts.h"
#include "fuzz_streams.h"
#include "menu_loop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz_source source{.data = data + 1, .size = size - 1, .piece = std::size_t{data[0]} % 17 + 1};
  // Every read but a failed one takes input, so there are at most two reads a byte, and each adds
  // at most a menu and the message; and one line end at the end.
  fuzz_sink sink{.limit = (2 * size + 2) * (MENU.size() + INVALID.size()) + 1, .written = {}};
  auto out = std::make_unique<text_output>();
  open_output(*out, sink.sink(), (data[0] & 0x80) != 0);
  auto in = std::make_unique<choice_input>();
  open_input(*in, source.source(), out.get());

  menu_outcome outcome = run_dialogue(*in, *out);
  CHECK(outcome == menu_outcome::quit || outcome == menu_outcome::input_ended);
  closed_by closing =
      outcome == menu_outcome::input_ended ? closed_by::line_end : closed_by::nothing;
  CHECK(is_run_of_menus(sink.written, closing));
  // 6 is written with a 6 in every notation: 6, +6, 06, 0x6, 0000006.
  CHECK(outcome != menu_outcome::quit ||
        std::string_view(reinterpret_cast<const char*>(source.data), source.size).find('6') !=
            std::string_view::npos);
  return 0;
}
