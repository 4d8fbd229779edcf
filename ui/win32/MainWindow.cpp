#include "ui/win32/MainWindow.h"

#include "platform/HostMessageBox.h"
#include "platform/MessageBox.h"
#include "platform/win32/Utf16.h"
#include "ui/Handlers.h"
#include "ui/win32/WindowClass.h"

namespace bootlume {
namespace {

constexpr wchar_t kWindowClass[] = L"BootlumeMainWindow";
// A fixed border, a title bar with the window menu and the close button, no
// minimise or maximise button.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kWindowExtendedStyle = 0;

// Control ids; 1 and 2 are the dialog keys' IDOK (Enter) and IDCANCEL (Esc).
constexpr int kOpenButtonId = 101;
constexpr int kSaveImageButtonId = 102;
constexpr int kSavePictureButtonId = 103;
constexpr UINT kDropFileMessage = WM_APP + 1;
constexpr UINT kRunLaterMessage = WM_APP + 2;

// The label's font: 宋体 (SimSun), the face the window was drawn with.
constexpr wchar_t kLabelFontFace[] = L"宋体";

// A drop of one known file, as the command line hands it over.
class FileListData : public DragData {
 public:
  explicit FileListData(const Text& path) : path_(path) {}
  bool Offers(DropFormat format) const override { return format == DropFormat::kFiles; }
  std::optional<Text> FetchText(DropFormat) override { return std::nullopt; }
  std::optional<std::vector<Text>> FetchFiles() override { return std::vector<Text>{path_}; }

 private:
  Text path_;
};

}  // namespace

MainWindow::MainWindow()
    : fileDialog_(chooser_),
      oleTarget_(OleDropTarget::Make(dropTarget_)),
      dropTarget_(
          [this](WindowHandle window, WindowDropTarget&) { return oleTarget_->Register(static_cast<HWND>(window)); },
          [this](WindowHandle) { oleTarget_->Revoke(); }),
      pictureBox_(PictureContent::Settings{0, 0x000000, 1, true}),
      label_(kLabelText, kLabelFontFace, kLabelFontHeight),
      form_{nullptr, pictureBox_, fileDialog_, dropTarget_, this, this} {
  if (!RegisterProgramWindowClass(kWindowClass, &WindowProcedure, ::GetSysColorBrush(COLOR_BTNFACE), icon_.Get()))
    return;
  // The outer size that gives the client area the form's size.
  RECT outer{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExtendedStyle);
  const WideText title = ToUtf16(kWindowTitle);
  window_ = ::CreateWindowExW(kWindowExtendedStyle, kWindowClass, title.c_str(), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return;
  form_.window = window_;
  chooser_.SetOwner(window_);
  if (icon_.Get() != nullptr) {
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Get()));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.Get()));
  }
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  created_ =
      pictureBox_.Create(window_, kPictureBoxPlace) && label_.Create(window_, kLabelPlace) &&
      CreatePushButton(window_, kOpenButtonPlace, kOpenButtonText, kOpenButtonId) != nullptr &&
      CreatePushButton(window_, kSaveImageButtonPlace, kSaveImageButtonText, kSaveImageButtonId) != nullptr &&
      CreatePushButton(window_, kSavePictureButtonPlace, kSavePictureButtonText, kSavePictureButtonId) != nullptr;
  dropTarget_.gotFile = [this](const Text& path) { OnGotFile(form_, path); };
  // The system's own box. A task-modal box without an owner disables the
  // window while it is shown and enables it again only after the box has
  // gone, when nothing is left to activate: the window takes the activation
  // (and so the keyboard) back.
  SetMessageBoxPresenter([this](const Text& message, std::int32_t style, const Text& title) {
    const std::int32_t button = ShowHostMessageBox(message, style, title);
    if (window_ != nullptr && ::IsWindowEnabled(window_)) ::SetForegroundWindow(window_);
    return button;
  });
}

MainWindow::~MainWindow() {
  SetMessageBoxPresenter({});
  dropTarget_.Revoke();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void MainWindow::ShowCentred() {
  // Centred on the primary screen's full size, not on its work area.
  RECT outer;
  ::GetWindowRect(window_, &outer);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  ::SetWindowPos(window_, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  ::UpdateWindow(window_);
}

void MainWindow::DropFileLater(const Text& path) {
  fileToDrop_ = path;
  ::PostMessageW(window_, kDropFileMessage, 0, 0);
}

bool MainWindow::TakeKeyboardMessage(MSG& message) {
  return window_ != nullptr && ::IsDialogMessageW(window_, &message) != 0;
}

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = WindowOwner<MainWindow>(window, message, lParam);
  if (self == nullptr || self->window_ != window) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam));
      return 0;
    case WM_NEXTDLGCTL: {
      // Tab and Shift+Tab, as the dialog keys send them.
      const HWND next =
          lParam != 0 ? reinterpret_cast<HWND>(wParam) : ::GetNextDlgTabItem(window_, ::GetFocus(), wParam != 0);
      if (next != nullptr) ::SetFocus(next);
      return 0;
    }
    case WM_ACTIVATE:
      // The focus leaves with the activation (to a dialog, a message box) and
      // comes back to the control that had it, as in a dialog.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window_, focus)) focusBeforeLeaving_ = focus;
      } else {
        const HWND focus = focusBeforeLeaving_ != nullptr && ::IsWindow(focusBeforeLeaving_)
                               ? focusBeforeLeaving_
                               : ::GetDlgItem(window_, kOpenButtonId);
        ::SetFocus(focus);
      }
      return 0;
    case WM_SETCURSOR:
      if (busy_) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case kDropFileMessage:
      if (fileToDrop_) {
        FileListData data(*fileToDrop_);
        fileToDrop_.reset();
        dropTarget_.Drop(data, kDropCopy, DropKeys{});
      }
      return 0;
    case kRunLaterMessage:
      RunLater();
      return 0;
    case WM_CLOSE:  // the close button, the window menu, Alt+F4 and Esc: always granted
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // First, while the controls still exist.
      OnWindowDestroying(form_);
      dropTarget_.Revoke();
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::Command(int id) {
  switch (id) {
    case IDCANCEL:  // Esc
      ::PostMessageW(window_, WM_CLOSE, 0, 0);
      break;
    case kOpenButtonId:
      OnOpenPictureClicked(form_);
      break;
    case kSaveImageButtonId:
      OnSaveImageClicked(form_);
      break;
    case kSavePictureButtonId:
      OnSavePictureClicked(form_);
      break;
    default:  // IDOK (Enter): no button is a default button
      break;
  }
}

void MainWindow::Post(std::function<void()> work) {
  later_.push_back(std::move(work));
  if (later_.size() > 1) return;  // the message is on its way
  // Without a window to come back to, at once.
  if (window_ == nullptr || !::PostMessageW(window_, kRunLaterMessage, 0, 0)) RunLater();
}

void MainWindow::RunLater() {
  // Work may post more (or run a nested message loop): that goes to a fresh list.
  std::vector<std::function<void()>> work;
  work.swap(later_);
  for (const std::function<void()>& each : work) each();
}

void MainWindow::Begin() {
  busy_ = true;
  ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

void MainWindow::End() {
  busy_ = false;
  POINT cursor;
  RECT area;
  if (::GetCursorPos(&cursor) && ::GetWindowRect(window_, &area) && ::PtInRect(&area, cursor)) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  }
}

}  // namespace bootlume
