// What the two dialogs do, apart from the toolkit that shows them: the Windows program's
// dialog procedures (ui/Main.cpp, ui/FolderDialog.cpp) and the GTK program (ui/gtk/) both
// call these and show what they return, so both programs install, uninstall and report in
// the same order with the same texts. Nothing here shows anything or throws.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sequences/Sequences.h"
#include "ui/Messages.h"

// The game folder for the whole run: a zero-terminated text of at most 259 characters, "C:\"
// at start (the GTK program makes that the Linux folder of a Wine prefix's C: drive, or
// empties it when there is no prefix). Filled when "PATH" opens (from the game's registry entry), from the folder
// browser, and from the edit box once Continue got past the package check; it survives
// between openings of "PATH".
inline constexpr std::size_t kGameFolderSize = 260;
extern char gameFolder[kGameFolderSize];

namespace ui {

// A message box: caption "Success" with no icon, or "Error" with the exclamation icon; one
// OK button.
struct Notice {
  bool error = false;
  std::string text;
  const char* Caption() const { return error ? kErrorCaption : kSuccessCaption; }
};

// Copies `text` into gameFolder when it fits; returns whether it did (else gameFolder keeps
// what it held).
bool SetGameFolder(const std::string& text);

// Whether Uninstall is enabled: exactly while the package folder holds an uninstall log.
bool UninstallEnabled();

struct ContinueResult {
  bool installed = false;  // "PATH" ends, then `notice` is shown; else it stays open under it
  Notice notice;
};

// Continue in "PATH" with the edit box's whole text: the install into that folder, cleaned
// as players type it (sequences::CleanGameFolder, through the Wine prefix `winePrefix` on
// Linux). Past the package check the cleaned folder becomes gameFolder (when it fits), as a
// browse does. May run on a thread of its own: it calls only the sequences, and
// `progress` on that thread; nothing else may touch gameFolder meanwhile.
ContinueResult Continue(const std::string& typedFolder, const std::string& winePrefix = {},
                        const sequences::ProgressFunction& progress = {});

// Uninstall in "MAIN": the uninstall of the package folder, and the notice that reports it.
// When it was refused only because game files changed since the install, `question` (when
// set) receives the Yes/No question to ask (ChangedFilesQuestion) and the notice is not to be
// shown; Yes is the uninstall again with `keepChanged`, which keeps each changed version in
// the backup folder before it restores the original. No changes nothing.
// May run on a thread of its own, as Continue.
Notice Uninstall(const sequences::ProgressFunction& progress = {}, bool keepChanged = false,
                 std::string* question = nullptr);

// The question asked when an uninstall was refused for `changedFiles` (relative to the game
// folder): names them (at most five, then how many more) and says what Yes does.
std::string ChangedFilesQuestion(const std::vector<std::string>& changedFiles);

// The line a dialog shows while it works: "Installing... 120 of 2,000 files".
std::string ProgressText(const sequences::Progress& progress);

}  // namespace ui
