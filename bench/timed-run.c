// timed-run COMMAND...: runs COMMAND and writes "wall_s user_s sys_s peak_kB"
// of that process to descriptor 3, timed from its fork to its exit. A shell
// that times a command of thousands of arguments counts its own work on them
// (about 16 ms for 7,550 names in bash, against 4 ms for the spawn itself).
// A small program of its own, so that the peak it reports is the command's:
// a process made by fork starts with its parent's resident size as its peak.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(const struct timeval* t) { return (double)t->tv_sec + (double)t->tv_usec / 1e6; }

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: timed-run COMMAND...\n");
    return 2;
  }
  struct timespec began, ended;
  clock_gettime(CLOCK_MONOTONIC, &began);
  pid_t pid = fork();
  if (pid < 0) {
    perror("timed-run: fork");
    return 2;
  }
  if (pid == 0) {
    close(3);
    execvp(argv[1], argv + 1);
    perror("timed-run: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("timed-run: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &ended);
  double wall = (double)(ended.tv_sec - began.tv_sec) + (double)(ended.tv_nsec - began.tv_nsec) / 1e9;
  dprintf(3, "%.6f %.3f %.3f %ld\n", wall, seconds(&usage.ru_utime), seconds(&usage.ru_stime), usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
