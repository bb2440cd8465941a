// The package folder's side of an install, for the front-end sequences that extract the
// package: the checks of the package folder and of the game folder, the backup folder, and
// the staging folder ("<package folder>\Temp") around the extraction.
//
// What the extraction will write is listed durably in the backup folder ("Staging
// list.txt") before it starts, and the list goes when the install ends. A list that an
// interrupted run left names that run's leftovers in the staging folder, which the next
// install or uninstall removes. A file or folder of the player's that stands where the
// package would write is never written over.
#pragma once

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Report.h"

namespace engine {

// One entry of the package as its archive names it ('/' or '\' separated).
struct PackageEntry {
  std::string name;
  bool isFolder = false;
};

// Why `gameFolder` cannot be installed into (none given, too long for a path buffer,
// missing, a file, or a name that the uninstall log cannot hold), or empty when it can.
// Changes nothing.
std::string GameFolderProblem(const char* gameFolder);

// Removes what an install that was interrupted left in the staging folder of
// `packageFolder` (what its list names), then the list. Nothing else is touched.
void RemoveStagingLeftovers(const char* packageFolder);

// One install's staging: Prepare, extract into Folder(), then Abandon (the extraction
// failed) or RunInstallScript and Finish.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Readies `packageFolder` for extracting a package whose entries are `entries` (null
  // when the package cannot be listed: its extraction then says why).
  // Refuses a package folder whose name is too long or that the uninstall log cannot hold,
  // and a staging or backup folder that is a link; makes the backup folder; removes an
  // interrupted run's leftovers; refuses a file of the player's in the way; writes the
  // list. False, with the failure in `report`, when the install must not go on: nothing is
  // then left behind (a backup folder made here is removed).
  bool Prepare(const char* packageFolder, const std::vector<PackageEntry>* entries,
               Report* report);

  // The staging folder to extract into, once Prepare succeeded.
  const std::string& Folder() const { return folder_; }

  // After an extraction that failed or was interrupted: removes what it wrote (`staged`),
  // the list, and a backup folder that Prepare made, when it is empty. A file that stays is
  // a warning in `report`.
  void Abandon(const StagedSet& staged, Report* report);

  // After RunInstallScript, which removes what was staged: the list goes, and after a
  // failed install a backup folder that Prepare made, when it is empty.
  void Finish(bool installed);

 private:
  std::string folder_;
  std::string backupFolder_;
  std::string listPath_;
  bool backupMade_ = false;
};

}  // namespace engine
