// The game folder dialog "PATH" and the folder browser it opens.
#include <windows.h>

#include <shlobj.h>

#include <optional>
#include <string>

#include "registry/GameLocator.h"
#include "ui/Dialogs.h"
#include "ui/Messages.h"
#include "ui/resource.h"

namespace {

// The folder that the game's installer recorded, read as every front end reads it: a value
// that is missing, empty, no text, or too long for a path leaves gameFolder as it is.
void ReadRegisteredGameFolder() {
  if (const std::optional<std::string> path = registry::ReadInstallPath()) {
    ui::SetGameFolder(*path);
  }
}

void ShowGameFolder(HWND dialog) { SetDlgItemTextA(dialog, IDC_GAME_FOLDER, gameFolder); }

void Browse(HWND dialog) {
  BROWSEINFOA browse = {};
  browse.hwndOwner = dialog;
  browse.lpszTitle = ui::kBrowseTitle;
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = BrowseFolderCallback;
  browse.lParam = reinterpret_cast<LPARAM>(gameFolder);
  const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&browse);
  if (chosen == nullptr) return;  // cancelled
  // A choice without a file-system path leaves gameFolder and the edit box as they were.
  char path[MAX_PATH] = {};
  if (SHGetPathFromIDListA(chosen, path) && ui::SetGameFolder(path)) ShowGameFolder(dialog);
  CoTaskMemFree(chosen);
}

// The edit box's whole text, however long: a text that does not fit a path is refused by
// the install, never cut to a shorter path that could name another folder.
std::string EditText(HWND dialog) {
  const HWND edit = GetDlgItem(dialog, IDC_GAME_FOLDER);
  const int length = GetWindowTextLengthA(edit);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(edit, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

void Continue(HWND dialog) {
  ui::ContinueResult result;
  const std::string typed = EditText(dialog);
  ui::RunBusy(dialog, {PATH_STATUS_RECT}, ui::kInstallingReason,
              [&](const sequences::ProgressFunction& progress) {
                result = ui::Continue(typed, {}, progress);
              });
  if (!result.installed) {
    ui::ShowNotice(dialog, result.notice);
    return;
  }
  // The success message belongs to "MAIN": this dialog is ended and hidden by then, and
  // "MAIN" must not take clicks before the message is dismissed.
  const HWND owner = GetWindow(dialog, GW_OWNER);
  EndDialog(dialog, 0);
  ui::ShowNotice(owner ? owner : dialog, result.notice);
}

}  // namespace

INT_PTR CALLBACK FolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ReadRegisteredGameFolder();
      ShowGameFolder(dialog);
      return TRUE;  // the dialog manager focuses the first tab stop, "..."
    case WM_QUERYENDSESSION:
      return ui::RefuseEndWhileBusy(dialog);
    case WM_ENDSESSION:
      if (wParam) ui::EndSessionWhileBusy();
      return TRUE;
    case WM_COMMAND:
      if (ui::Busy()) return TRUE;  // input that arrives while a run works is dropped
      switch (LOWORD(wParam)) {
        case IDC_GAME_FOLDER:  // the edit box's notifications must not end the dialog
          return TRUE;
        case IDC_BROWSE:
          Browse(dialog);
          return TRUE;
        case IDC_CONTINUE:
          Continue(dialog);
          return TRUE;
        default:  // Cancel, IDCANCEL from Esc or the close box, and every other id
          EndDialog(dialog, 0);
          return TRUE;
      }
    case WM_DESTROY:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

int CALLBACK BrowseFolderCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}
