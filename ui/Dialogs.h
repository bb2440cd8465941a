// The Windows program's two dialogs. The dialogs only collect what the player chose and
// show what happened; what their commands do is shared with the GTK program
// (ui/DialogLogic.h), and the install and the uninstall themselves are the sequences'.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/DialogLogic.h"

// The module instance, set once by WinMain before "MAIN" is created; the icon and the
// "PATH" template are loaded from it.
extern HINSTANCE appInstance;

// "MAIN": Install opens "PATH"; Uninstall runs the uninstall and reports it; every other
// command (Esc, the close box) ends the dialog and with it the program.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// "PATH": proposes the game folder, lets the player type or browse for another, and runs
// the install on Continue. A failed install leaves it open; it always ends with result 0.
INT_PTR CALLBACK FolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The folder browser's callback: opens the browser on the folder whose text `data` points to.
// Always returns 0.
int CALLBACK BrowseFolderCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data);

namespace ui {

// `notice` in a message box owned by `owner`; returns when the player has answered it.
inline void ShowNotice(HWND owner, const Notice& notice) {
  MessageBoxA(owner, notice.text.c_str(), notice.Caption(),
              notice.error ? MB_OK | MB_ICONEXCLAMATION : MB_OK);
}

// A place in a dialog, in dialog units.
struct DialogRect {
  int x, y, width, height;
};

// Runs `work` on a thread of its own while `dialog` stays responsive: its controls are greyed,
// a line at `statusRect` shows the progress that `work` reports, and the session is asked not
// to end meanwhile (`reason` says why). Returns once `work` has ended and the input that
// arrived meanwhile has been dropped. Only one run at a time; called on the dialogs' thread.
void RunBusy(HWND dialog, const DialogRect& statusRect, const char* reason,
             const std::function<void(const sequences::ProgressFunction&)>& work);

// Whether a run is in progress: the dialogs then take no command.
bool Busy();

// The session ends although a run is in progress: asks the run to stop as the interruption
// rules say (it then leaves every file sound) and returns once it has ended.
void EndSessionWhileBusy();

// While a run is in progress the session may not end: the answer to WM_QUERYENDSESSION.
inline INT_PTR RefuseEndWhileBusy(HWND dialog) {
  if (!Busy()) return FALSE;
  SetWindowLongPtrA(dialog, DWLP_MSGRESULT, FALSE);
  return TRUE;
}

}  // namespace ui
