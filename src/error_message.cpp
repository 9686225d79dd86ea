/*
 * Builds each error line in a stack buffer for write_all, and trims description text.
 */
#include "error_message.h"

error_number report_error(output_sink errors, std::string_view what, std::string_view reason) {
  char message[MAX_ERROR_MESSAGE];
  std::size_t size = compose_error_message(message, what, reason);
  return write_all(errors, message, size);
}

std::string_view without_trailing_space(std::string_view text) {
  // The empty test must come first: back() on an empty view is undefined.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}
