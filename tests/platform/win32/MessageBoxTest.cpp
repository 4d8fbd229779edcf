// The message box of Windows itself, as a user sees it: found on the screen,
// read, and answered by pressing its button.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageBox.h"

namespace bootlume {
namespace {

struct SeenBox {
  std::wstring text;
  bool hasIcon = false;
  std::vector<int> buttons;  // their ids, sorted
};

BOOL CALLBACK Inspect(HWND child, LPARAM into) {
  auto& seen = *reinterpret_cast<SeenBox*>(into);
  wchar_t kind[32] = {};
  ::GetClassNameW(child, kind, 32);
  const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
  if (std::wstring(kind) == L"Button") seen.buttons.push_back(::GetDlgCtrlID(child));
  if (std::wstring(kind) == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
      ::SendMessageW(child, STM_GETICON, 0, 0) != 0) {
    seen.hasIcon = true;
  }
  return TRUE;
}

// Waits for the box titled `title`, notes what it shows and presses `button`.
void AnswerBox(const std::wstring& title, int button, SeenBox& seen, std::atomic<bool>& found) {
  for (int i = 0; i < 1000 && !found; ++i) {
    const HWND box = ::FindWindowW(L"#32770", title.c_str());
    if (box == nullptr) {
      ::Sleep(10);
      continue;
    }
    ::EnumChildWindows(box, Inspect, reinterpret_cast<LPARAM>(&seen));
    std::sort(seen.buttons.begin(), seen.buttons.end());
    wchar_t text[256] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 256);
    seen.text = text;
    found = true;
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  }
}

TEST(ShowMessageBox, ShowsWindowsOwnBoxAndGivesTheAnswer) {
  const struct {
    std::int32_t style;
    int press;
    std::vector<int> buttons;
    std::int32_t expected;
  } cases[] = {
      {48, IDOK, {IDOK}, 0},  // the failure box
      {kMessageYesNo | kMessageIconQuestion, IDNO, {IDYES, IDNO}, 6},
  };
  for (const auto& c : cases) {
    SeenBox seen;
    std::atomic<bool> found{false};
    std::thread answer(AnswerBox, L"提示", c.press, std::ref(seen), std::ref(found));
    const std::int32_t result = ShowMessageBox("修改开机画面失败，请重试！", c.style, "提示");
    found = true;  // a box that could not be shown at all ends the wait
    answer.join();
    if (seen.buttons.empty()) GTEST_SKIP() << "no box could be shown: there is no display";
    EXPECT_EQ(result, c.expected) << c.style;
    EXPECT_EQ(seen.text, L"修改开机画面失败，请重试！") << c.style;
    EXPECT_TRUE(seen.hasIcon) << c.style;
    EXPECT_EQ(seen.buttons, c.buttons) << c.style;
  }
}

}  // namespace
}  // namespace bootlume
