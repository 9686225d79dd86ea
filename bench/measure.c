/* Runs one program once and prints its wall time, CPU time and peak resident memory:
 *   measure INPUT null|pipe PROGRAM
 * Standard input is INPUT; standard output is /dev/null, or a pipe into `cat > /dev/null`.
 *
 * It is built static and small on purpose: a child's peak memory starts from its parent's at
 * the fork, so a launcher as large as a Python interpreter would hide the measured program's. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t spawn(const char* program, int in, int out, int other) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(in, 0);
  dup2(out, 1);
  if (other >= 0) close(other);
  execl(program, program, (char*)NULL);
  _exit(127);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: measure INPUT null|pipe PROGRAM\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  int null = open("/dev/null", O_WRONLY);
  if (in < 0 || null < 0) return 2;
  int piped = strcmp(argv[2], "pipe") == 0;

  struct timespec began, ended;
  clock_gettime(CLOCK_MONOTONIC, &began);
  pid_t cat = -1;
  pid_t pid;
  if (piped) {
    int ends[2];
    if (pipe(ends) != 0) return 2;
    cat = spawn("/bin/cat", ends[0], null, ends[1]);
    pid = spawn(argv[3], in, ends[1], ends[0]);
    close(ends[0]);
    close(ends[1]);
  } else {
    pid = spawn(argv[3], in, null, -1);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return 2;
  int cat_status = 0;
  if (cat > 0 && waitpid(cat, &cat_status, 0) < 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &ended);
  if (status != 0 || cat_status != 0) {
    fprintf(stderr, "measure: %s ended with status %d\n", argv[3], status);
    return 1;
  }
  double wall = (double)(ended.tv_sec - began.tv_sec) + (double)(ended.tv_nsec - began.tv_nsec) / 1e9;
  double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  printf("%.9f %.9f %ld\n", wall, cpu, usage.ru_maxrss);
  return 0;
}
