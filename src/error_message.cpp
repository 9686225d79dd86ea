#include "error_message.h"

error_number report_error(output_sink errors, std::string_view what, std::string_view reason) {
  char message[512];
  std::size_t size = compose_error_message(message, what, reason);
  return write_all(errors, message, size);
}
