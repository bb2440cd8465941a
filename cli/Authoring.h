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

}  // namespace cli
