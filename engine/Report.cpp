/*
 * Problems are kept in the order they are added, each with a cause taken from the tag the messages
 * module put in its text, or else worked out from the host error. The queries scan that list.
 * Describe renders one severity through messages::Shown, naming files relative to the stored
 * folders. Append merges another report's problems and fills only the folders and the byte count
 * this report has not set.
 */
#include "engine/Report.h"

#include <utility>

#include "engine/Messages.h"
#include "engine/PathText.h"

namespace engine {
namespace {

// Any error not listed here, including 0, gives kNone.
Cause CauseOfError(host::DWORD error, const std::string& text) {
  switch (error) {
    case host::kErrorAccessDenied: {
      // Windows denies a replace of a read-only file as it denies a protected one; only
      // the first has a cure short of administrator rights.
      const std::string path = messages::FirstPath(text);
      // When the text names no path, no probe is made and the cause is kAccessDenied. The probe
      // runs when the problem is added, so it sees the file as it was then.
      return !path.empty() && Probe(path) == Found::kReadOnlyFile ? Cause::kReadOnly
                                                                  : Cause::kAccessDenied;
    }
    case host::kErrorSharingViolation: return Cause::kInUse;
    case host::kErrorDiskFull:
    case host::kErrorHandleDiskFull: return Cause::kDiskFull;
    default: return Cause::kNone;
  }
}

}  // namespace

void Report::Add(Severity severity, std::string text, host::DWORD error) {
  // A tag in the text wins, and the error is looked at only when there is no tag.
  Cause cause = messages::TakeCause(&text);
  if (cause == Cause::kNone) cause = CauseOfError(error, text);
  problems_.push_back({severity, std::move(text), error, cause});
}

void Report::Warn(std::string text, host::DWORD error) {
  Add(Severity::kWarning, std::move(text), error);
}

void Report::Fail(std::string text, host::DWORD error) {
  Add(Severity::kFailure, std::move(text), error);
}

bool Report::Succeeded() const {
  for (const Problem& problem : problems_) {
    if (problem.severity == Severity::kFailure) return false;
  }
  return true;
}

bool Report::HasWarnings() const {
  for (const Problem& problem : problems_) {
    if (problem.severity == Severity::kWarning) return true;
  }
  return false;
}

bool Report::AccessDenied() const {
  for (const Problem& problem : problems_) {
    // Only failures count, so a denied access reported as a warning leaves this false.
    if (problem.severity == Severity::kFailure && problem.error == host::kErrorAccessDenied) {
      return true;
    }
  }
  return false;
}

std::string Report::Describe(Severity severity) const {
  const messages::View view{gameFolder_, packageFolder_, false};
  std::string text;
  for (const Problem& problem : problems_) {
    if (problem.severity != severity) continue;
    // The newline goes between texts only, so there is no trailing newline, and the result is
    // empty when no problem has this severity.
    if (!text.empty()) text += '\n';
    text += messages::Shown(problem.text, view);
  }
  return text;
}

void Report::Append(const Report& other) {
  problems_.insert(problems_.end(), other.problems_.begin(), other.problems_.end());
  // This report's own values win. For example, if bytesNeeded_ is 0 and the other report's is
  // 5000, the result is 5000; if bytesNeeded_ is already 3000, it stays 3000.
  if (gameFolder_.empty()) gameFolder_ = other.gameFolder_;
  if (packageFolder_.empty()) packageFolder_ = other.packageFolder_;
  if (bytesNeeded_ == 0) bytesNeeded_ = other.bytesNeeded_;
}

void Report::SetFolders(std::string gameFolder, std::string packageFolder) {
  gameFolder_ = std::move(gameFolder);
  packageFolder_ = std::move(packageFolder);
}

}  // namespace engine
