/* The floor for the menu program's cost: the same bytes out for the benchmark's workloads, with
 * as little work as the machine allows. It reads standard input in large blocks and scans each
 * block in one loop, the byte in a local and nothing called per byte; it knows decimal choices
 * only, skips every other rule of the real reader, and writes from one large buffer in large
 * writes, flushed before each read as the program flushes before it waits. It is no second
 * implementation of the program: on any other input it may well write something else. */
#include <string.h>
#include <unistd.h>

static const char MENU[] =
    "\nMenu Choices:\n\n"
    "1. Display the list of People\n"
    "2. Add a new person to the list\n"
    "3. Change a person's name\n"
    "4. Change a person's age\n"
    "5. Change a person's GPA\n\n"
    "6. Quit this program\n\n"
    "Enter your choice: ";
static const char INVALID[] = "\n\n*** Invalid Choice: Please Reenter ***\n\n";

enum { BLOCK = 1 << 20 };
static char in[BLOCK];
/* Room for a block of output and one more choice's texts past it. */
static char out[BLOCK + sizeof MENU + sizeof INVALID];
static size_t out_used;

static void flush(void) {
  size_t done = 0;
  while (done < out_used) {
    ssize_t n = write(1, out + done, out_used - done);
    if (n <= 0) _exit(1);
    done += (size_t)n;
  }
  out_used = 0;
}

#define PUT(text)                                          \
  do {                                                     \
    memcpy(out + out_used, (text), sizeof(text) - 1);      \
    out_used += sizeof(text) - 1;                          \
  } while (0)

enum state { BETWEEN, IN_NUMBER, REST_OF_LINE };

int main(void) {
  enum state state = BETWEEN;
  unsigned value = 0;
  PUT(MENU);
  for (;;) {
    flush();
    ssize_t n = read(0, in, BLOCK);
    if (n <= 0) break;
    const char* end = in + n;
    for (const char* p = in; p < end; ++p) {
      unsigned c = (unsigned char)*p;
      if (state == IN_NUMBER) {
        if (c - '0' < 10) {
          value = value * 10 + (c - '0');
          continue;
        }
        if (value == 6) goto quit;
        if (value - 1 >= 6) PUT(INVALID);
        PUT(MENU);
        if (out_used >= BLOCK) flush();
        state = BETWEEN;
      } else if (state == REST_OF_LINE) {
        if (c == '\n') state = BETWEEN;
        continue;
      }
      if (c == ' ' || c == '\n') continue;
      if (c - '0' < 10) {
        value = c - '0';
        state = IN_NUMBER;
        continue;
      }
      /* Not a number: the message and the menu, and the rest of the line is dropped. */
      PUT(INVALID);
      PUT(MENU);
      if (out_used >= BLOCK) flush();
      state = REST_OF_LINE;
    }
  }
  if (state == IN_NUMBER) {
    if (value == 6) goto quit;
    if (value - 1 >= 6) PUT(INVALID);
    PUT(MENU);
  }
  PUT("\n");
quit:
  flush();
  return 0;
}
