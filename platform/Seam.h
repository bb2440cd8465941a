// Test seam of the host layer.
//
// Every host operation that touches the file system calls Enter() first, with its name and
// the path it works on (for operations on a handle: the path the handle was opened with).
// Composite operations (the durable replacement) enter once per step that changes the disk,
// with names like "CopyFileDurably:rename". CloseHandle and FindClose do not enter: they
// only release what an earlier operation took. Pure operations (lstrcmpiA, the file time
// conversions, TemporaryPathFor, Get/SetLastError) do not enter either.
//
// A test can count these calls, record them, make the N-th one fail (it then fails as a
// full disk would, with kErrorInjectedFault, and has no effect), or end the process at the
// N-th one at once (no clean-up, no flushing), which is how a crash or a power cut at that
// step looks to the files. Operations are counted from 1 after Reset().
// Production code never arms the seam; while it is disarmed Enter() only counts. The one
// exception is a delay, which changes no outcome: the dialog programs take it from the
// environment (SlowDownFromEnvironment) so that their tests can act during a long run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host::seam {

enum class Action {
  kNone,   // count only
  kFail,   // the armed operation fails without effect
  kCrash,  // the process ends at the armed operation (_exit with kCrashExitCode)
  kInterrupt,  // an interruption is requested (as a signal would) just before it acts
};

inline constexpr int kCrashExitCode = 86;

// Zero the count, forget the recorded calls, stop recording, disarm.
void Reset();
// The operation with number `at` (counted since Reset) fails or crashes; the others run.
void Arm(Action action, std::uint64_t at);
// The error a failing operation leaves for GetLastError: kErrorInjectedFault, unless a test
// names another (a full disk, a denied access) to see what the player is told then. Reset()
// goes back to kErrorInjectedFault.
void SetFailureError(std::uint32_t error);
std::uint32_t FailureError();
// Runs `callback` once, on the calling thread, when operation `at` is entered and before it
// acts: the run is held there while the callback works (a second run, say). The seam is
// not locked meanwhile, so the callback may run host operations (they are counted too).
void HoldAt(std::uint64_t at, std::function<void()> callback);
// Number of operations entered since Reset.
std::uint64_t Count();
// Keep "Name path" (or "Name path secondPath") for every operation entered while recording
// is on.
void SetRecording(bool on);
const std::vector<std::string>& Recorded();

// Every operation entered from now on waits `milliseconds` before it acts (0: none). Not
// reset by Reset().
void SetDelay(std::uint32_t milliseconds);
// SetDelay with the number in the environment variable kDelayVariable, when it holds one
// (at most ten seconds).
inline constexpr char kDelayVariable[] = "KYR_TEST_HOST_DELAY_MS";
void SlowDownFromEnvironment();

// Windows: the host takes `path` for a reparse point with `tag` (a Windows reparse tag such
// as a junction's or a cloud placeholder's), as if the file system had one there, so tests
// can show which reparse points count as links where Wine can make none. Names compare
// without regard to case or to '/' against '\\'. Reset() forgets them.
void PretendReparsePoint(const std::string& path, std::uint32_t tag);
// The tag pretended for `path`, or 0 when none is.
std::uint32_t PretendedReparseTag(const char* path);

// While on, every move of a file into another folder (MoveFileWithinVolume, and Linux's
// MoveFileToTemporary) is refused as if the two folders lay on different file systems, so
// that tests reach the copies that stand in for moves there. Reset() turns it off.
void RefuseMoves(bool on);
bool MovesRefused();

// Called by every host operation before it acts. Returns false when the operation must
// fail (the caller then sets kErrorInjectedFault and returns its failure value).
bool Enter(const char* operation, const char* path, const char* secondPath = nullptr);

}  // namespace host::seam
