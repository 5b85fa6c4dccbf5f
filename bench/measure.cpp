// Runs one command and reports its wall time and peak resident memory.
//
//   bench_measure <time limit seconds> <stdin file> <stdout file> <command> [args...]
//
// Prints "<seconds> <peak kbyte> <status>" where status is the exit status, "signal<n>",
// or "timeout" when the command was killed at the time limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile sig_atomic_t killed = 0;
pid_t child = 0;

/// The time limit: the command is killed, its end is still waited for.
void kill_child(int) {
  killed = 1;
  kill(child, SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <limit s> <stdin> <stdout> <command> [args...]\n", argv[0]);
    return 2;
  }
  const double limit = std::strtod(argv[1], nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    int in = open(argv[2], O_RDONLY);
    int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  child = pid;
  struct sigaction on_alarm {};
  on_alarm.sa_handler = kill_child;
  sigaction(SIGALRM, &on_alarm, nullptr);
  struct itimerval timer {};
  timer.it_value.tv_sec = static_cast<time_t>(limit);
  timer.it_value.tv_usec =
      static_cast<suseconds_t>((limit - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
  setitimer(ITIMER_REAL, &timer, nullptr);

  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::string outcome;
  if (killed != 0)
    outcome = "timeout";
  else if (WIFEXITED(status))
    outcome = std::to_string(WEXITSTATUS(status));
  else
    outcome = "signal" + std::to_string(WTERMSIG(status));
  std::printf("%.3f %ld %s\n", wall.count(), usage.ru_maxrss, outcome.c_str());
  return 0;
}
