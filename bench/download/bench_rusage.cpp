// bench_rusage CMD [ARGS...]: runs a command (no shell) and prints, on standard error after it ends,
// "RUSAGE <exit status> <wall s> <user+sys s> <peak RSS KiB>". Being a small process, it keeps the
// peak RSS of the command free of the memory of whoever starts it (a forked interpreter would count).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 127;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu =
      usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "RUSAGE %d %.4f %.4f %ld\n", code, wall, cpu, usage.ru_maxrss);
  return code;
}
