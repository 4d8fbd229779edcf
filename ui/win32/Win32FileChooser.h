// The file dialog's chooser on Windows: the system's Explorer-style open and
// save dialogs.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/win32/Utf16.h"
#include "ui/FileDialog.h"

namespace bootlume {

// The filter list the dialogs take: label, NUL, pattern, NUL for each entry,
// and a final NUL; empty for no entries.
WideText DialogFilterList(const std::vector<FilterEntry>& filters);

class Win32FileChooser : public FileChooser {
 public:
  // The window that owns the dialogs (none: no owner).
  void SetOwner(HWND owner) { owner_ = owner; }

  std::optional<Text> Choose(const FileChooserRequest& request) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace bootlume
