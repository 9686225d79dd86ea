#include "fake_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::ptrdiff_t read_fake(void* context, char* buffer, std::size_t size) {
  auto& fake = *static_cast<fake_source*>(context);
  ++fake.reads;
  if (fake.on_read) fake.on_read();
  std::size_t count = std::min({size, fake.piece, fake.data.size() - fake.offset});
  if (count == 0 && fake.error != 0) {
    errno = fake.error;
    return -1;
  }
  std::memcpy(buffer, fake.data.data() + fake.offset, count);
  fake.offset += count;
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t write_fake(void* context, const char* data, std::size_t size) {
  auto& fake = *static_cast<fake_sink*>(context);
  if (fake.take_nothing) return 0;
  if (fake.written.size() >= fake.fail_after) {
    errno = fake.error;
    return -1;
  }
  std::size_t count = std::min({size, fake.piece, fake.fail_after - fake.written.size()});
  fake.written.append(data, count);
  fake.writes.push_back(count);
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace

input_source fake_source::source() { return {.read = read_fake, .context = this}; }

output_sink fake_sink::sink() { return {.write = write_fake, .context = this}; }

std::unique_ptr<text_output> make_output(fake_sink& sink, bool interactive) {
  auto out = std::make_unique<text_output>();
  open_output(*out, sink.sink(), interactive);
  return out;
}

std::unique_ptr<choice_input> make_input(fake_source& source, text_output* tie) {
  auto in = std::make_unique<choice_input>();
  open_input(*in, source.source(), tie);
  return in;
}

std::string rest_of_input(const choice_input& in, const fake_source& source) {
  return std::string(in.buffer + in.begin, in.end - in.begin) + source.unread();
}
