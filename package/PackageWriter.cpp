/*
 * Packs the entries into a new archive with minizip, one deflated file each, carrying its given
 * time. The first entry that fails to open, write or close stops the loop. A failed close of the
 * whole archive also counts as a failure, and any failure deletes the file and reports kNotWhole.
 */
#include "package/PackageWriter.h"

#include <zip.h>

#include "platform/Host.h"

namespace package {

bool WritePackage(const char* path, const std::vector<PackageEntry>& entries,
                  WriteProblem* problem) {
  zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    *problem = WriteProblem::kNotCreated;
    return false;
  }
  bool written = true;
  for (const PackageEntry& entry : entries) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = static_cast<unsigned>(entry.year);
    // The given month counts from 1 and tm_mon from 0, so March (3) is stored as 2.
    info.tmz_date.tm_mon = static_cast<unsigned>(entry.month - 1);
    info.tmz_date.tm_mday = static_cast<unsigned>(entry.day);
    info.tmz_date.tm_hour = static_cast<unsigned>(entry.hour);
    info.tmz_date.tm_min = static_cast<unsigned>(entry.minute);
    info.tmz_date.tm_sec = static_cast<unsigned>(entry.second);
    if (zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_BEST_COMPRESSION) != ZIP_OK) {
      written = false;
      break;
    }
    // An empty entry skips the write call and counts as written.
    const bool data =
        entry.data.empty() ||
        zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) ==
            ZIP_OK;
    if (zipCloseFileInZip(zip) != ZIP_OK || !data) {
      written = false;
      break;
    }
  }
  // The archive is closed even after a failure, so its file is released before DeleteFileA removes
  // it.
  if (zipClose(zip, nullptr) != ZIP_OK) written = false;
  *problem = WriteProblem::kNone;
  if (!written) {
    host::DeleteFileA(path);
    *problem = WriteProblem::kNotWhole;
  }
  return written;
}

}  // namespace package
