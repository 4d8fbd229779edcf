/*
 * Sends message boxes to the installed presenter or, when none is installed, to the host's box,
 * and maps the button pressed to a zero-based result.
 */
#include "platform/MessageBox.h"

#include <utility>

#include "platform/HostMessageBox.h"

namespace bootlume {
namespace {

MessageBoxPresenter& InstalledPresenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { InstalledPresenter() = std::move(presenter); }

std::int32_t ShowMessageBox(const Text& message, std::int32_t style, const Text& title) {
  if ((style & kMessageSystemModal) == 0) style |= kMessageTaskModal;
  const MessageBoxPresenter& presenter = InstalledPresenter();
  const std::int32_t button = presenter ? presenter(message, style, title) : ShowHostMessageBox(message, style, title);
  // For example, kButtonNo (7) returns 6, and any value outside 1..7, including the host's 0,
  // returns 0, the same as OK.
  return button >= kButtonOk && button <= kButtonNo ? button - 1 : 0;
}

void NotifyFatalError(const char* message) {
  const MessageBoxPresenter& presenter = InstalledPresenter();
  if (presenter) {
    // The button pressed is ignored here.
    presenter(message, kMessageIconStop | kMessageOk | kMessageTaskModal, "Bootlume");
  } else {
    ShowHostFatalError(message);
  }
}

}  // namespace bootlume
