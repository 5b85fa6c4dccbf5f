/*
 * Runs one command-line case against the real binary and compares everything it leaves behind. The
 * case's files and standard input are written to a scratch directory, a forked child sets up
 * descriptors, directory, limits and HOME before execv, and the parent waits with a deadline. Exit
 * status, both output streams and the expected files are then checked. Since the scratch path
 * differs between runs, "{TMP}" in inputs and expectations is replaced by it first, and "{*}" in
 * expectations stands for varying text within a line.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvinal::testing {

namespace fs = std::filesystem;

namespace {

// Continues after the inserted text, so a replacement containing the search text is not replaced
// again. The search text must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A file that cannot be opened reads as empty text, so callers needing to tell the two apart must
// check that it exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Matches the whole rest of the text, not just a prefix. For "a{*}c" against "abc", the wildcard
// first tries to cover nothing, fails at "b", then covers "b" and succeeds.
bool match_from(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  while (p < pattern.size()) {
    if (pattern.compare(p, 3, "{*}") == 0) {
      p += 3;
      for (size_t end = t;; ++end) {
        if (match_from(pattern, p, text, end)) return true;
        // Tested after the attempt above, so a wildcard can end right before a newline but never
        // run across it.
        if (end >= text.size() || text[end] == '\n') return false;
      }
    }
    if (t >= text.size() || pattern[p] != text[t]) return false;
    ++p;
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool matches(const std::string& pattern, const std::string& text) {
  return match_from(pattern, 0, text, 0);
}

std::string case_name(const Case& c) {
  std::string name;
  for (char ch : c.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

void run_case(const Case& c) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves more address space than any such limit allows.
  if (c.memory_limit_kbyte != 0) GTEST_SKIP() << "no address space limit under AddressSanitizer";
#endif
  // The process id keeps test processes running at the same time out of each other's directories.
  fs::path tmp = fs::temp_directory_path() /
                 ("corvinal_e2e_" + std::to_string(getpid()) + "_" + case_name(c));
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  const std::string root = tmp.string();
  for (const auto& [name, text] : c.files) write_file(tmp / name, replace_all(text, "{TMP}", root));
  write_file(tmp / ".stdin", c.in);

  fs::path cwd = c.cwd.empty() ? tmp : tmp / c.cwd;
  fs::create_directories(cwd);
  // Only argv[0] follows the case's program name; the file executed is the same for every case.
  std::vector<std::string> args{c.program.empty() ? "corvinal" : c.program};
  for (const std::string& arg : c.args) args.push_back(replace_all(arg, "{TMP}", root));
  // These pointers lead into the strings of args, which must not change or grow before execv.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  fs::path stdin_path = c.stdin_from.empty() ? tmp / ".stdin" : tmp / c.stdin_from;
  // A given stdout_to is used as it stands, not below the scratch directory, and is not read back:
  // the expected output must then match empty text.
  fs::path out_path = c.stdout_to.empty() ? tmp / ".stdout" : fs::path(c.stdout_to);
  fs::path err_path = tmp / ".stderr";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int in = open(stdin_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves the test process's copied stdio buffers unflushed; the parent sees a setup
    // failure as status 127.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Each character is a descriptor digit, so "1" closes standard output. This must follow the
    // dup2 calls, which would open it again.
    for (char fd : c.closed) close(fd - '0');
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (c.memory_limit_kbyte != 0) {
      // The limit counts bytes, so 65536 kbyte become 67108864, and it stays in force across
      // execv.
      rlim_t bytes = static_cast<rlim_t>(c.memory_limit_kbyte) * 1024;
      rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    // "-" removes HOME, an empty value means the scratch directory, and others are paths below it.
    if (c.home == "-") unsetenv("HOME");
    else setenv("HOME", (c.home.empty() ? tmp : tmp / c.home).c_str(), 1);
    execv(CORVINAL_BINARY, argv.data());
    _exit(127);
  }
  int wait_status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be reaped, or it would remain a zombie.
      waitpid(pid, &wait_status, 0);
      ADD_FAILURE() << c.name << ": still running after 60 seconds";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(WIFEXITED(wait_status)) << c.name << ": ended by signal " << WTERMSIG(wait_status);

  std::string out = c.stdout_to.empty() ? read_file(out_path) : std::string();
  std::string err = read_file(err_path);
  EXPECT_EQ(WEXITSTATUS(wait_status), c.status) << c.name << "\nstderr:\n" << err;
  std::string want_out = replace_all(c.out, "{TMP}", root);
  std::string want_err = replace_all(c.err, "{TMP}", root);
  EXPECT_TRUE(matches(want_out, out)) << c.name << ": standard output\n--- expected\n"
                                      << want_out << "--- got\n" << out << "---";
  EXPECT_TRUE(matches(want_err, err)) << c.name << ": standard error\n--- expected\n"
                                      << want_err << "--- got\n" << err << "---";
  for (const auto& [name, text] : c.out_files) {
    fs::path path = tmp / name;
    // Without this check a missing file would pass wherever the expected text matches an empty
    // one.
    EXPECT_TRUE(fs::exists(path)) << c.name << ": no file " << name;
    std::string want = replace_all(text, "{TMP}", root);
    std::string got = read_file(path);
    EXPECT_TRUE(matches(want, got)) << c.name << ": file " << name << "\n--- expected\n"
                                    << want << "--- got\n" << got << "---";
  }
  // After a failure the scratch directory stays, with the captured output in it.
  if (!::testing::Test::HasFailure()) fs::remove_all(tmp);
}

}  // namespace corvinal::testing
