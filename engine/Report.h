// The outcome of an install or an uninstall, for whoever shows it (a message box, a
// terminal). It holds every problem in the order met; the worst one decides the outcome.
// Problem texts come from engine/Messages.h, with the paths they name marked, so that
// messages::Show can name files relative to the game or the package folder when shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace engine {

enum class Severity {
  kWarning,  // the run did what it is for; something beside it deserves a look
  kFailure,  // the run did not do what it is for
};

// What a player can do about a problem; decides the one line of advice a report ends with.
enum class Cause {
  kNone,
  kReadOnly,        // a file has its read-only flag (or lacks the write permission) set
  kAccessDenied,    // the system refused access for another reason
  kInUse,           // another program has the file open
  kDiskFull,        // no space left on the drive
  kNotGameFolder,   // the folder chosen is not the one the game is installed in
  kDamagedPackage,  // the package is damaged or incomplete
};

struct Problem {
  Severity severity;
  std::string text;       // one line a player understands, naming the file concerned
  host::DWORD error = 0;  // the host error behind it, when there is one
  Cause cause = Cause::kNone;
};

class Report {
 public:
  // The cause is the one the text was tagged with by the messages module, else the one
  // `error` shows (a denied access to a file that is read-only counts as read-only).
  void Warn(std::string text, host::DWORD error = 0);
  void Fail(std::string text, host::DWORD error = 0);

  bool Succeeded() const;      // no failure (warnings allowed)
  bool HasWarnings() const;
  bool AccessDenied() const;   // some failure came from a denied access
  const std::vector<Problem>& Problems() const { return problems_; }

  // The texts of the problems of one severity, one per line, in order, as a player reads
  // them (files named relative to the folders below).
  std::string Describe(Severity severity) const;
  // Adds every problem of `other`, in order, after this report's own.
  void Append(const Report& other);

  // The game folder and the package folder of the run, which files are named relative to
  // when the report is shown. Either may be empty (not known).
  void SetFolders(std::string gameFolder, std::string packageFolder);
  const std::string& GameFolder() const { return gameFolder_; }
  const std::string& PackageFolder() const { return packageFolder_; }
  // The space the install needs, when known (else 0): the advice for a full disk names it.
  void SetBytesNeeded(std::uint64_t bytes) { bytesNeeded_ = bytes; }
  std::uint64_t BytesNeeded() const { return bytesNeeded_; }

 private:
  void Add(Severity severity, std::string text, host::DWORD error);

  std::vector<Problem> problems_;
  std::string gameFolder_;
  std::string packageFolder_;
  std::uint64_t bytesNeeded_ = 0;
};

}  // namespace engine
