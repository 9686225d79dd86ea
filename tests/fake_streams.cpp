#include "fake_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// A stream that asks a broken source or sink again and again would never end: after this many
// calls the fake reports the fault and fails with a reason, which any stream stops at.
constexpr int MAX_BROKEN_CALLS = 100;

// Far more than any test writes; a stream that writes on past it would write without end, so the
// sink fails it with a reason, which any stream stops at.
constexpr std::size_t MAX_KEPT = std::size_t{4} << 20;

std::ptrdiff_t broken_result(std::optional<std::ptrdiff_t> result, int error, int& calls,
                             error_number& reported) {
  if (++calls > MAX_BROKEN_CALLS) {
    ADD_FAILURE() << "called again and again after it broke its contract";
    reported = EIO;
    return -1;
  }
  // An error of 0 leaves the number as the caller set it, as a call that fails without saying
  // why would.
  if (error != 0) reported = error;
  return *result;
}

std::ptrdiff_t read_fake(void* context, char* buffer, std::size_t size, error_number& error) {
  auto& fake = *static_cast<fake_source*>(context);
  ++fake.reads;
  if (fake.on_read) fake.on_read();
  const char* room_end = buffer + size;
  if (fake.furthest == nullptr || std::less<>()(fake.furthest, room_end)) fake.furthest = room_end;
  if (fake.result) return broken_result(fake.result, fake.error, fake.broken_calls, error);
  std::size_t count = std::min({size, fake.piece, fake.data.size() - fake.offset});
  if (count == 0 && fake.error != 0) {
    error = fake.error;
    return -1;
  }
  std::memcpy(buffer, fake.data.data() + fake.offset, count);
  fake.offset += count;
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t write_fake(void* context, const char* data, std::size_t size, error_number& error) {
  auto& fake = *static_cast<fake_sink*>(context);
  if (fake.result) return broken_result(fake.result, fake.error, fake.broken_calls, error);
  if (fake.written.size() + size > MAX_KEPT) {
    // Dropped, so that the test's own comparisons fail quickly instead of printing megabytes.
    ADD_FAILURE() << "written to without end: more than " << MAX_KEPT << " bytes";
    fake.written.clear();
    fake.writes.clear();
    error = EIO;
    return -1;
  }
  if (fake.written.size() >= fake.fail_after) {
    error = fake.error;
    return -1;
  }
  std::size_t count = std::min({size, fake.piece, fake.fail_after - fake.written.size()});
  fake.written.append(data, count);
  fake.writes.push_back(count);
  return static_cast<std::ptrdiff_t>(count);
}

template <typename Stream>
std::unique_ptr<Stream> make_over_garbage() {
  auto stream = std::make_unique_for_overwrite<Stream>();
  std::memset(stream.get(), 0xA5, sizeof(Stream));
  return stream;
}

}  // namespace

input_source fake_source::source() { return {.read = read_fake, .context = this}; }

output_sink fake_sink::sink() { return {.write = write_fake, .context = this}; }

std::unique_ptr<text_output> make_output(output_sink sink, bool interactive) {
  auto out = make_over_garbage<text_output>();
  open_output(*out, sink, interactive);
  return out;
}

std::unique_ptr<choice_input> make_input(input_source source, text_output* tie) {
  auto in = make_over_garbage<choice_input>();
  open_input(*in, source, tie);
  return in;
}

std::string rest_of_input(const choice_input& in, const fake_source& source) {
  return std::string(in.buffer + in.begin, in.end - in.begin) + source.unread();
}
