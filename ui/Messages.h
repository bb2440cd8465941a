// What the dialogs of both programs (the Windows one and the GTK one) look up, and how they
// put a report into a message box. Every text a player reads is in engine/Messages.h; the
// dialogs' own are named here as well.
#pragma once

#include <string>

#include "engine/Messages.h"
#include "engine/Report.h"

namespace ui {

using engine::messages::kBadGameFolderText;
using engine::messages::kBrowseTitle;
using engine::messages::kChangedFilesFolder;
using engine::messages::kChooserTitle;
using engine::messages::kDamagedPackageText;
using engine::messages::kErrorCaption;
using engine::messages::kGameFolderHint;
using engine::messages::kInstallingReason;
using engine::messages::kQuestionCaption;
using engine::messages::kSuccessCaption;
using engine::messages::kUninstallingReason;
using engine::messages::kUnknownFailureText;

inline constexpr char kMainTemplate[] = "MAIN";
inline constexpr char kPathTemplate[] = "PATH";

// How much wider (in dialog units) the GTK program opens "PATH" than its template: its edit
// box then shows about 90 characters, a typical Proton path.
inline constexpr int kPathExtraWidth = 186;


// The text of a failure message: `whatWasNotDone` as the first line, then the report as
// engine::messages::Show puts it (`fallback` when it holds no failure), then the advice.
std::string FailureText(const char* whatWasNotDone, const engine::Report& report,
                        const char* fallback);
// The text of a success message: `whatWasDone`, then the report's warnings.
std::string SuccessText(const char* whatWasDone, const engine::Report& report);

}  // namespace ui
