/* Peak memory of a whole program run, for the benchmarks:
 *
 *   peak_memory REPORT PROGRAM [ARGS...]
 *
 * runs PROGRAM (looked up in PATH) with this program's standard input,
 * output and directory, waits for it and writes "PEAK_KB STATUS\n" to the
 * file REPORT: its maximum resident set size in KiB and its wait status.
 *
 * Why a program of its own: a child's maximum resident set, as wait4
 * reports it, counts the memory of the process it was started from up to
 * the moment of its exec. Started straight from a benchmark that holds a
 * list of millions of codes, the door would be charged for that list. This
 * launcher is a small C program, so what it adds is well under the
 * smallest program's own figure. Exit 0 when REPORT was written. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARGS...]\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 1;
  FILE* report = fopen(argv[1], "w");
  if (!report) return 1;
  fprintf(report, "%ld %d\n", usage.ru_maxrss, status);
  return fclose(report) == 0 ? 0 : 1;
}
