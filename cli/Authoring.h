// The commands of kyrpatch for the people who make a patch: make-patch (and, below, the
// package and its check). Each returns the process exit code after printing its outcome.
#pragma once

#include <ostream>
#include <string>

namespace cli {

// Writes the byte patch that turns the file `original` into the file `modified` to `out`,
// after checking in memory that it does. Prints the number of records and the size.
int MakePatch(const std::string& original, const std::string& modified,
              const std::string& outPath, std::ostream& out, std::ostream& err);

// Packs `folder` (its "Install.cfg" and the files the script names) into the package
// `output`, after the checks the install makes of the package; files the script does not
// name are left out with a warning. An existing `output` is replaced only with `force`.
int Pack(const std::string& folder, const std::string& output, bool force, std::ostream& out,
         std::ostream& err);

// Checks the package of the current folder without changing anything and, with a game
// folder (else null), shows what an install would do there and what would stop it.
// Returns kExitSuccess when an install would succeed.
int Check(const char* gameFolder, std::ostream& out, std::ostream& err);

}  // namespace cli
