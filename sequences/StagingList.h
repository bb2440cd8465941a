// What an install's extraction will write into the staging folder ("<package folder>\Temp"),
// listed before it starts and kept durably in the backup folder until the install ends.
// A run that was interrupted leaves the list behind: what it names in the staging folder
// are that run's leftovers, which the next install or uninstall removes. Anything else
// found where the package would write belongs to the player and is never written over.
#pragma once

#include <string>
#include <vector>

#include "engine/Report.h"

namespace sequences {

class StagingList {
 public:
  // `staging` is the staging folder, `listPath` the list file in the backup folder.
  StagingList(std::string staging, std::string listPath);

  // Removes what a list left by an interrupted run names: its files, then its folders
  // (deepest first, when empty), then the staging folder when empty; then the list itself.
  // Without a list nothing happens. Nothing that cannot be removed is a failure here: an
  // install then finds it in the way.
  void RemoveLeftovers();

  // Reads the entries of the package `archivePath` and what they will write. False, with
  // nothing read, when the package cannot be listed (its extraction then says why).
  bool Read(const char* archivePath);

  // The first file or folder that stands where an entry would be written, as a name
  // relative to the package folder with native separators ("Temp\ship0.dat"); empty when
  // nothing is in the way. Examines only.
  std::string FindInTheWay() const;

  // Writes the list durably (a temporary file, flushed, renamed over the list). False with
  // a failure in `report`.
  bool Write(engine::Report* report) const;

  // Deletes the list once the extraction's files are removed again.
  void Drop() const;

 private:
  std::string staging_;
  std::string listPath_;
  std::vector<std::string> files_;    // relative to the staging folder, '\' separated
  std::vector<std::string> folders_;  // the folders the extraction will make, parents first
};

}  // namespace sequences
