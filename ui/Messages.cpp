/*
 * Puts an engine report into message-box text for both programs' dialogs, through
 * engine::messages::Show and BoxText.
 */
#include "ui/Messages.h"

#include <string>

#include "engine/Messages.h"

namespace ui {

std::string FailureText(const char* whatWasNotDone, const engine::Report& report,
                        const char* fallback) {
  engine::messages::ShownReport shown = engine::messages::Show(whatWasNotDone, report);
  // When Show lists no failure, a non-null, non-empty fallback goes first so the message still
  // names a cause.
  if (shown.failures.empty() && fallback != nullptr && *fallback != '\0') {
    shown.failures.insert(shown.failures.begin(), fallback);
  }
  return engine::messages::BoxText(shown);
}

std::string SuccessText(const char* whatWasDone, const engine::Report& report) {
  return engine::messages::BoxText(engine::messages::Show(whatWasDone, report));
}

}  // namespace ui
