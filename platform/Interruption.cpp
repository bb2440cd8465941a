// The interruption request and the count of runs in progress: plain atomics, so that a
// signal handler, a console handler thread and a worker thread may all use them.
#include <atomic>

#include "platform/Host.h"

namespace host {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> runs{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

}  // namespace

void RequestInterruption() { requested.store(true); }
bool InterruptionRequested() { return requested.load(); }
void ClearInterruption() { requested.store(false); }

void BeginRun() { runs.fetch_add(1); }
void EndRun() { runs.fetch_sub(1); }
bool RunInProgress() { return runs.load() > 0; }

}  // namespace host
