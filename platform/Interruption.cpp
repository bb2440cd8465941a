// The interruption request and the count of runs in progress: plain atomics, so that a
// signal handler, a console handler thread and a worker thread may all use them.
#include <atomic>

#include "platform/Host.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

namespace host {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> runs{0};
std::atomic<unsigned long> runsBegun{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

#ifdef _WIN32
// Runs on a thread of its own. Ctrl-C and Ctrl-Break may be answered at once; close, logoff
// and shutdown end the process when the handler returns, so it waits for the run first
// (Windows allows about five seconds; past that the process ends as in a crash).
::BOOL WINAPI OnConsoleEvent(::DWORD event) {
  if (!RunInProgress()) return FALSE;  // the default: the process ends
  RequestInterruption();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  for (int waited = 0; waited < 4500 && RunInProgress(); waited += 50) ::Sleep(50);
  return TRUE;
}
#else
void OnSignal(int signal) {
  if (RunInProgress()) {
    RequestInterruption();
    return;
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}
#endif

}  // namespace

void RequestInterruption() { requested.store(true); }
bool InterruptionRequested() { return requested.load(); }
void ClearInterruption() { requested.store(false); }

void BeginRun() {
  runsBegun.fetch_add(1);
  runs.fetch_add(1);
}
void EndRun() {
  if (runs.fetch_sub(1) == 1) ReleaseRemovedFiles();
}
bool RunInProgress() { return runs.load() > 0; }
unsigned long RunsBegun() { return runsBegun.load(); }

void CatchInterruptions() {
#ifdef _WIN32
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace host
