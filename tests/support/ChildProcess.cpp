/*
 * Runs one test of the current test binary in a child process and returns the child's exit code.
 * The child is this same program, started with a filter naming that one test plus the flag that
 * also runs disabled tests, with the given environment variables added and its standard output and
 * error sent to the null device. On Windows the variables are set on the parent just for the
 * launch; elsewhere a fresh environment array is built in which the given variables replace
 * inherited ones. A failed path lookup, launch or wait, or an abnormal exit, gives -1.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

// For example, "Suite.Case" becomes "--gtest_filter=Suite.Case", so the child runs only that test.
std::string FilterArgument(const std::string& testName) { return "--gtest_filter=" + testName; }
constexpr const char* kAlsoDisabled = "--gtest_also_run_disabled_tests";

}  // namespace

// An unset variable and an empty one both come back as an empty string.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

#ifdef _WIN32

int RunTestInChild(const std::string& testName, const Environment& environment) {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  // Zero means the lookup failed, and a length of MAX_PATH means the path was truncated.
  if (length == 0 || length >= MAX_PATH) return -1;
  // The child inherits the environment of the moment it starts.
  for (const auto& [name, value] : environment) SetEnvironmentVariableA(name.c_str(), value.c_str());
  std::string commandLine = std::string("\"") + program + "\" " + FilterArgument(testName) +
                            " " + kAlsoDisabled;
  // The handle is inheritable and CreateProcessA is told to inherit handles, so the child can use
  // NUL as its standard streams.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  for (const auto& [name, value] : environment) SetEnvironmentVariableA(name.c_str(), nullptr);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return -1;
  CloseHandle(process.hThread);
  DWORD code = 0;
  // The code counts only if the wait ended and the process no longer reports STILL_ACTIVE.
  const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &code) && code != STILL_ACTIVE;
  CloseHandle(process.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

#else

int RunTestInChild(const std::string& testName, const Environment& environment) {
  // Everything the child needs is made before fork(): after it, only exec and its kin.
  const std::string filter = FilterArgument(testName);
  char* const argv[] = {const_cast<char*>("test"), const_cast<char*>(filter.c_str()),
                        const_cast<char*>(kAlsoDisabled), nullptr};
  std::vector<std::string> variables;
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  for (char** inherited = environ; *inherited != nullptr; ++inherited) {
    const std::string_view entry(*inherited);
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      // With PATH given, "PATH=/bin" is dropped but "PATHX=1" is kept.
      replaced |= entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                  entry[name.size()] == '=';
    }
    if (!replaced) envp.push_back(*inherited);
  }
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int nul = open("/dev/null", O_RDWR);
    if (nul >= 0) {
      dup2(nul, STDOUT_FILENO);
      dup2(nul, STDERR_FILENO);
    }
    // Re-executes this binary, and exit code 127 reports an exec failure.
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  // A wait interrupted by a signal is retried.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace testing_support
