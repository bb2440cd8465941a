// Every text the dialogs show or look up, in one place, for both programs (the Windows one
// and the GTK one). The texts that the install and the uninstall own ("Patch Installed!",
// the missing package, ...) are in sequences/Sequences.h.
#pragma once

#include <string>

#include "engine/Report.h"

namespace ui {

inline constexpr char kMainTemplate[] = "MAIN";
inline constexpr char kPathTemplate[] = "PATH";

inline constexpr char kSuccessCaption[] = "Success";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kBrowseTitle[] = "Current folder is:";
// The GTK folder chooser's window title (kBrowseTitle is the text inside it).
inline constexpr char kChooserTitle[] = "Choose the X-Wing vs. TIE Fighter folder";
// What the empty game folder box of the GTK program shows when it has nothing to propose.
inline constexpr char kGameFolderHint[] =
    "Type the X-Wing vs. TIE Fighter folder, or choose it with \"...\"";
// How much wider (in dialog units) the GTK program opens "PATH" than its template: its edit
// box then shows about 90 characters, a typical Proton path.
inline constexpr int kPathExtraWidth = 186;

// Why the session should not end yet, while an install or an uninstall runs.
inline constexpr char kInstallingReason[] = "Installing the patch...";
inline constexpr char kUninstallingReason[] = "Uninstalling the patch...";

// Where the game's own installer records its folder (in the 32-bit registry view).
inline constexpr char kGameRegistryKey[] =
    "SOFTWARE\\LucasArts Entertainment Company\\X-Wing vs. TIE Fighter\\2.0";
inline constexpr char kGameRegistryValue[] = "Install Path";

// The Yes/No question after Uninstall when game files changed since the install: its
// caption, and where Yes keeps the changed versions (relative to the package folder).
inline constexpr char kQuestionCaption[] = "Uninstall";
#ifdef _WIN32
inline constexpr char kChangedFilesFolder[] = "QUARN Backup\\Changed files";
#else
inline constexpr char kChangedFilesFolder[] = "QUARN Backup/Changed files";
#endif

// Said when a failed run's report carries no description of its own.
inline constexpr char kBadGameFolderText[] =
    "The game folder must be an existing folder of at most 259 characters.";
inline constexpr char kDamagedPackageText[] =
    "The installation package is damaged. The game files are unchanged.";
inline constexpr char kUnknownFailureText[] = "The reason is unknown.";

// The text of a failure message: `whatWasNotDone` as the first line, then the report as
// engine::messages::Show puts it (`fallback` when it holds no failure), then the advice.
std::string FailureText(const char* whatWasNotDone, const engine::Report& report,
                        const char* fallback);
// The text of a success message: `whatWasDone`, then the report's warnings.
std::string SuccessText(const char* whatWasDone, const engine::Report& report);

}  // namespace ui
