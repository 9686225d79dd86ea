/* The floor for the menu program's cost: the same bytes out for the benchmark's workloads, with
 * as little work as the machine allows. It reads standard input in large blocks, knows decimal
 * choices only, and writes from one large buffer in large writes. It is not a second
 * implementation of the program: it skips every rule of the real reader. */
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
static char out[BLOCK];
static size_t in_begin, in_end, out_used;

static void flush(void) {
  size_t done = 0;
  while (done < out_used) {
    ssize_t n = write(1, out + done, out_used - done);
    if (n <= 0) _exit(1);
    done += (size_t)n;
  }
  out_used = 0;
}

static void put(const char* text, size_t size) {
  if (out_used + size > BLOCK) flush();
  memcpy(out + out_used, text, size);
  out_used += size;
}

/* The next byte, or -1 at the end of the input. */
static int next(void) {
  if (in_begin == in_end) {
    flush();
    ssize_t n = read(0, in, BLOCK);
    if (n <= 0) return -1;
    in_begin = 0;
    in_end = (size_t)n;
  }
  return (unsigned char)in[in_begin++];
}

int main(void) {
  for (;;) {
    put(MENU, sizeof MENU - 1);
    int c = next();
    while (c == ' ' || c == '\n') c = next();
    if (c < 0) {
      put("\n", 1);
      break;
    }
    int value = 0;
    if (c >= '0' && c <= '9') {
      while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        c = next();
      }
    } else {
      /* Not a number: skip to the end of the line, as the program drops the rest of it. */
      char* line_end;
      while ((line_end = memchr(in + in_begin, '\n', in_end - in_begin)) == NULL) {
        in_begin = in_end;
        if (next() < 0) break;
        --in_begin;
      }
      if (line_end != NULL) in_begin = (size_t)(line_end - in) + 1;
      c = '\n';
    }
    if (value == 6) break;
    if (value < 1 || value > 6) put(INVALID, sizeof INVALID - 1);
  }
  flush();
  return 0;
}
