/*
 * Turns the install and uninstall sequences' results into what a dialog shows. Continue cleans the
 * typed folder, installs into it, stores it in gameFolder unless the package was missing, and maps
 * each outcome to a ContinueResult. Uninstall runs the uninstall, optionally fills in the
 * changed-files question, and returns a success or error Notice. Failures are worded by
 * FailureText with a fallback chosen per outcome, and successes by SuccessText.
 */
#include "ui/DialogLogic.h"

#include <cstring>
#include <string>

#include "engine/Messages.h"
#include "sequences/Sequences.h"

char gameFolder[kGameFolderSize] = "C:\\";

namespace ui {

bool SetGameFolder(const std::string& text) {
  // The check uses >= because the terminating zero needs a byte too. A 259-character text plus its
  // zero fills all 260 bytes, while 260 characters are refused and gameFolder is left unchanged.
  if (text.size() >= sizeof(gameFolder)) return false;
  // Copying size() + 1 bytes carries the terminating zero along with the text.
  std::memcpy(gameFolder, text.c_str(), text.size() + 1);
  return true;
}

bool UninstallEnabled() { return sequences::InstallRecorded(); }

ContinueResult Continue(const std::string& typedFolder, const std::string& winePrefix,
                        const sequences::ProgressFunction& progress) {
  const std::string folder = sequences::CleanGameFolder(typedFolder, winePrefix);
  const sequences::InstallResult result = sequences::Install(folder.c_str(), progress);
  // The result of SetGameFolder is ignored here, so a folder that is too long leaves the previous
  // gameFolder in place.
  if (result.outcome != sequences::InstallOutcome::kPackageMissing) SetGameFolder(folder);

  // Every failure shares the not-installed first line and the error notice. Only the fallback
  // changes, and it is shown when the report holds no failures.
  const auto failure = [&](const char* fallback) {
    return ContinueResult{false,
                          {true, FailureText(sequences::kNotInstalledText, result.report, fallback)}};
  };
  switch (result.outcome) {
    case sequences::InstallOutcome::kInstalled:
      return {true, {false, SuccessText(sequences::kInstalledText, result.report)}};
    case sequences::InstallOutcome::kPackageMissing:
      return {false, {true, sequences::kMissingPackageText}};
    case sequences::InstallOutcome::kBadGameFolder:
      return failure(kBadGameFolderText);
    case sequences::InstallOutcome::kPackageDamaged:
      return failure(kDamagedPackageText);
    case sequences::InstallOutcome::kFailed:
      // kFailed breaks out of the switch, as does any outcome not listed, and gets the
      // unknown-failure fallback below.
      break;
  }
  return failure(kUnknownFailureText);
}

Notice Uninstall(const sequences::ProgressFunction& progress, bool keepChanged,
                 std::string* question) {
  const sequences::UninstallResult result = sequences::Uninstall(
      progress, keepChanged ? engine::ChangedFiles::kKeepAndRestore : engine::ChangedFiles::kRefuse);
  if (question != nullptr) {
    *question = result.changedFiles.empty() ? std::string()
                                            : ChangedFilesQuestion(result.changedFiles);
  }
  if (result.succeeded) return {false, SuccessText(sequences::kUninstalledText, result.report)};
  // The checks run in order: success first, then nothing recorded, then a general failure.
  if (result.nothingRecorded) return {true, sequences::kNothingToUninstallText};
  return {true, FailureText(sequences::kNotUninstalledText, result.report, kUnknownFailureText)};
}

std::string ChangedFilesQuestion(const std::vector<std::string>& changedFiles) {
  return engine::messages::ChangedFilesQuestion(changedFiles);
}

std::string ProgressText(const sequences::Progress& progress) {
  switch (progress.stage) {
    case sequences::Stage::kExtracting:
      return engine::messages::Unpacking();
    case sequences::Stage::kInstalling:
      return engine::messages::Installing(progress.done, progress.total);
    case sequences::Stage::kUninstalling:
      return engine::messages::Uninstalling(progress.done, progress.total);
  }
  // A stage not listed above gives an empty line.
  return {};
}

}  // namespace ui
