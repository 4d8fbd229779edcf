// The message box: the one way the system tells a user who may not see a
// terminal about a failure. The window installs its own way of drawing it;
// without one the host's is used.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Text.h"

namespace bootlume {

// Message box styles and buttons, with the Windows values.
// The low four bits of a style choose the buttons:
inline constexpr std::int32_t kMessageButtonsMask = 0x0F;
inline constexpr std::int32_t kMessageOk = 0x00;
inline constexpr std::int32_t kMessageOkCancel = 0x01;
inline constexpr std::int32_t kMessageAbortRetryIgnore = 0x02;
inline constexpr std::int32_t kMessageYesNoCancel = 0x03;
inline constexpr std::int32_t kMessageYesNo = 0x04;
inline constexpr std::int32_t kMessageRetryCancel = 0x05;
// the next four its icon:
inline constexpr std::int32_t kMessageIconMask = 0xF0;
inline constexpr std::int32_t kMessageIconStop = 0x10;
inline constexpr std::int32_t kMessageIconQuestion = 0x20;
inline constexpr std::int32_t kMessageIconExclamation = 0x30;
inline constexpr std::int32_t kMessageIconInformation = 0x40;
// the second button as the default (the one Enter presses):
inline constexpr std::int32_t kMessageDefaultSecond = 0x100;
inline constexpr std::int32_t kMessageSystemModal = 0x1000;
inline constexpr std::int32_t kMessageTaskModal = 0x2000;
enum MessageButton : std::int32_t {
  kButtonOk = 1,
  kButtonCancel,
  kButtonAbort,
  kButtonRetry,
  kButtonIgnore,
  kButtonYes,
  kButtonNo
};

// Shows a message and returns the button pressed minus one (OK 0 .. No 6).
// Styles get task-modal unless they ask for system-modal. Without an
// installed presenter, title and message go to stderr and the result is 0.
std::int32_t ShowMessageBox(const Text& message, std::int32_t style, const Text& title = "信息：");

// Draws a message box; returns the MessageButton pressed (anything else
// counts as OK). The window installs one; an empty function removes it.
using MessageBoxPresenter = std::function<std::int32_t(const Text& message, std::int32_t style, const Text& title)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Shows a fatal error through the installed presenter, if any; stderr has
// already been told. Used just before the process ends.
void NotifyFatalError(const char* message);

}  // namespace bootlume
