#include "ui/win32/Win32FileChooser.h"

#include <commdlg.h>

#include <string_view>

namespace bootlume {
namespace {

// The dialog's name box holds this many UTF-16 units, its NUL included; a
// longer choice fails the dialog.
constexpr std::size_t kNameBoxUnits = MAX_PATH;

}  // namespace

WideText DialogFilterList(const std::vector<FilterEntry>& filters) {
  WideText list;
  for (const FilterEntry& entry : filters) {
    list += ToUtf16(entry.label);
    list += L'\0';
    list += ToUtf16(entry.pattern);
    list += L'\0';
  }
  if (!list.empty()) list += L'\0';
  return list;
}

std::optional<Text> Win32FileChooser::Choose(const FileChooserRequest& request) {
  const WideText filter = DialogFilterList(request.filters);
  WideText name(kNameBoxUnits, L'\0');
  WideText initial = ToUtf16(request.initialPath.View());
  if (initial.size() > kNameBoxUnits - 1) {
    initial.resize(kNameBoxUnits - 1);
    // A cut never leaves half a surrogate pair behind.
    if (!initial.empty() && initial.back() >= 0xD800 && initial.back() <= 0xDBFF) initial.pop_back();
  }
  initial.copy(name.data(), initial.size());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = filter.empty() ? 0 : 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(kNameBoxUnits);
  // No title, folder or default extension of our own: the system's titles,
  // and a name typed without an extension stays without one. The current
  // directory follows the chosen file (no OFN_NOCHANGEDIR).
  dialog.Flags =
      OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
  const BOOL confirmed = request.save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
  if (!confirmed) return std::nullopt;  // cancelled, or failed
  const std::wstring_view chosen(name.c_str());
  if (chosen.empty()) return std::nullopt;
  return ToUtf8(chosen);
}

}  // namespace bootlume
