// The run-in-progress mark: a file in the backup folder that an install or an uninstall
// writes, durably, before its first change and removes when it ends. A mark found at the
// start of a run was left by a run that was killed (or lost its power) half way. It lists
// the folders that run wrote temporary files into, so that the next run can remove them.
// Its name holds spaces, which no script token can, so no saved copy ever takes it.
#pragma once

#include <string>
#include <vector>

#include "engine/Report.h"
#include "engine/UninstallLog.h"
#include "platform/Host.h"

namespace engine {

inline constexpr char kRunMarkName[] = "Run in progress";

// The mark's path in the backup folder of `paths`.
std::string RunMarkPath(const PackagePaths& paths);

// Writes the mark for a run of `kind` ("install", "uninstall") that writes temporary files
// into `folders`; flushed and renamed into place. False with the host error in `error`.
bool WriteRunMark(const PackagePaths& paths, const char* kind,
                  const std::vector<std::string>& folders, host::DWORD* error);

// Whether a mark is there; `folders` receives the folders it lists.
bool ReadRunMark(const PackagePaths& paths, std::vector<std::string>* folders);

// Removes the temporary files that the run of a mark left in its folders (folders that are
// gone, or reached through a link, are passed over) and then the mark; true when there was a
// mark. A warning says that the last run was interrupted.
bool ClearInterruptedRun(const PackagePaths& paths, Report& report);

// Removes the mark of this run; a mark that cannot be removed is a warning.
void RemoveRunMark(const PackagePaths& paths, Report& report);

}  // namespace engine
