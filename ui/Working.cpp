// What the Windows dialogs do while an install or an uninstall runs: the run goes to a thread
// of its own, and the dialog stays responsive and busy until it ends.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Host.h"
#include "ui/Dialogs.h"

namespace ui {
namespace {

bool busy = false;
const std::atomic<bool>* runDone = nullptr;  // of the run in progress

// Removes every message of [first, last] from this thread's queue.
void Drop(UINT first, UINT last) {
  MSG message;
  while (PeekMessageA(&message, nullptr, first, last, PM_REMOVE)) {
  }
}

}  // namespace

bool Busy() { return busy; }

void EndSessionWhileBusy() {
  if (!busy || runDone == nullptr) return;
  host::RequestInterruption();
  while (!*runDone) Sleep(20);
}

void RunBusy(HWND dialog, const DialogRect& statusRect, const char* reason,
             const std::function<void(const sequences::ProgressFunction&)>& work) {
  // The session's end is held off with a wide text; the table's texts are plain ASCII.
  const std::wstring wideReason(reason, reason + std::char_traits<char>::length(reason));
  const HWND focus = GetFocus();
  std::vector<std::pair<HWND, BOOL>> enabled;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    enabled.emplace_back(child, IsWindowEnabled(child));
    EnableWindow(child, FALSE);
  }
  RECT place{statusRect.x, statusRect.y, statusRect.x + statusRect.width,
             statusRect.y + statusRect.height};
  MapDialogRect(dialog, &place);
  const HWND status = CreateWindowExA(
      0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, place.left,
      place.top, place.right - place.left, place.bottom - place.top, dialog, nullptr, appInstance,
      nullptr);
  SendMessageA(status, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  ShutdownBlockReasonCreate(dialog, wideReason.c_str());
  busy = true;

  struct Shared {
    std::mutex mutex;
    std::optional<std::string> status;  // the newest status text not shown yet
    std::atomic<bool> done{false};
  } shared;
  const sequences::ProgressFunction progress = [&shared, dialog](const sequences::Progress& step) {
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.status = ProgressText(step);
    }
    PostMessageA(dialog, WM_NULL, 0, 0);  // wakes the loop below
  };
  runDone = &shared.done;
  std::thread worker([&] {
    work(progress);
    shared.done = true;
    PostMessageA(dialog, WM_NULL, 0, 0);
  });
  bool quit = false;
  int quitCode = 0;
  while (!shared.done) {
    MSG message;
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {  // kept for the dialogs' own loop, once this run has ended
      quit = true;
      quitCode = static_cast<int>(message.wParam);
    } else if (got > 0 && !IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    std::optional<std::string> text;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      text.swap(shared.status);
    }
    if (text) SetWindowTextA(status, text->c_str());
  }
  worker.join();
  runDone = nullptr;

  // Whatever the player typed or clicked meanwhile goes, so that none of it lands on the
  // message box that follows.
  Drop(WM_KEYFIRST, WM_KEYLAST);
  Drop(WM_MOUSEFIRST, WM_MOUSELAST);
  Drop(BM_CLICK, BM_CLICK);
  busy = false;
  ShutdownBlockReasonDestroy(dialog);
  DestroyWindow(status);
  for (const auto& [child, wasEnabled] : enabled) EnableWindow(child, wasEnabled);
  if (focus != nullptr && IsWindowEnabled(focus)) SetFocus(focus);
  if (quit) PostQuitMessage(quitCode);
}

}  // namespace ui
