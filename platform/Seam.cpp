/*
 * Keeps the seam's shared state behind one mutex in a function-local static. Every host operation
 * passes through Enter, which sleeps for any delay, counts the call, may record it, and then runs
 * a held callback or applies the armed action when the count matches. The delay, the refusal of
 * moves and the failure error are separate atomics, so reading them takes no lock. Operation
 * numbers count from the last Reset, so Arm and HoldAt name the N-th Enter after it.
 */
#include "platform/Seam.h"

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Host.h"

namespace host::seam {
namespace {

// An armedAt or holdAt of 0 never matches, because count is at least 1 once Enter has raised it;
// Reset disarms that way.
struct State {
  std::mutex mutex;
  std::uint64_t count = 0;
  std::uint64_t armedAt = 0;
  Action action = Action::kNone;
  bool recording = false;
  std::vector<std::string> recorded;
  std::uint64_t holdAt = 0;
  std::function<void()> hold;
  std::map<std::string, std::uint32_t> reparseTags;  // by ComparableName
};

std::atomic<std::uint32_t> delayMs{0};
std::atomic<bool> movesRefused{false};
std::atomic<std::uint32_t> failureError{kErrorInjectedFault};

// `path` in one case and with one separator, for comparing names as Windows does.
std::string ComparableName(const char* path) {
  // A null path compares as the empty name; each byte goes to tolower as unsigned char, so bytes
  // above 0x7F stay in its range.
  std::string name = path ? path : "";
  for (char& c : name) {
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

State& TheState() {
  static State state;
  return state;
}

}  // namespace

void Reset() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.count = 0;
  s.armedAt = 0;
  s.action = Action::kNone;
  s.recording = false;
  s.recorded.clear();
  s.holdAt = 0;
  s.hold = nullptr;
  s.reparseTags.clear();
  movesRefused = false;
  failureError = kErrorInjectedFault;
}

void SetFailureError(std::uint32_t error) { failureError = error; }
std::uint32_t FailureError() { return failureError; }

void RefuseMoves(bool on) { movesRefused = on; }
bool MovesRefused() { return movesRefused; }

void HoldAt(std::uint64_t at, std::function<void()> callback) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.holdAt = at;
  s.hold = std::move(callback);
}

void Arm(Action action, std::uint64_t at) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.action = action;
  s.armedAt = at;
}

std::uint64_t Count() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.count;
}

void SetRecording(bool on) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recording = on;
}

// Handed out without the lock, so its contents are read while no thread is entering an operation.
const std::vector<std::string>& Recorded() { return TheState().recorded; }

void SetDelay(std::uint32_t milliseconds) { delayMs = milliseconds; }

void SlowDownFromEnvironment() {
  const char* text = std::getenv(kDelayVariable);
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  const unsigned long milliseconds = std::strtoul(text, &end, 10);
  // Only a number with nothing after it, at most 10000, is taken: "250" gives 250 ms, while
  // "250ms" or "20000" leave the delay as it was.
  if (*end == '\0' && milliseconds <= 10000) SetDelay(static_cast<std::uint32_t>(milliseconds));
}

void PretendReparsePoint(const std::string& path, std::uint32_t tag) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.reparseTags[ComparableName(path.c_str())] = tag;
}

std::uint32_t PretendedReparseTag(const char* path) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An empty map answers before the name is folded, so no work is done while no reparse point is
  // pretended.
  if (s.reparseTags.empty()) return 0;
  const auto found = s.reparseTags.find(ComparableName(path));
  return found == s.reparseTags.end() ? 0 : found->second;
}

bool Enter(const char* operation, const char* path, const char* secondPath) {
  if (const std::uint32_t delay = delayMs; delay != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  State& s = TheState();
  std::function<void()> hold;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.count;
    if (s.recording) {
      std::string entry = operation ? operation : "";
      entry += ' ';
      entry += path ? path : "";
      if (secondPath) {
        entry += ' ';
        entry += secondPath;
      }
      s.recorded.push_back(std::move(entry));
    }
    // The callback is moved out and cleared under the lock, so it fires once; a hold at the same
    // number as an armed action wins, and that operation neither fails nor crashes.
    if (s.hold && s.count == s.holdAt) hold = std::move(s.hold), s.hold = nullptr;
    if (!hold) {
      if (s.action == Action::kNone || s.count != s.armedAt) return true;
      if (s.action == Action::kCrash) {
        // A crash or a power cut: nothing is flushed, closed or cleaned up.
        std::_Exit(kCrashExitCode);
      }
      if (s.action == Action::kInterrupt) {
        RequestInterruption();
        return true;
      }
      return false;
    }
  }
  // Runs after the inner block has released the lock, so the callback's own host operations can
  // enter without blocking on the mutex.
  hold();
  return true;
}

}  // namespace host::seam
