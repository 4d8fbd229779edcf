// The main window with its controls and components, as Win32 windows, wired
// to the handlers.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

#include "ui/FileDialog.h"
#include "ui/MainForm.h"
#include "ui/WindowDropTarget.h"
#include "ui/win32/OleDropTarget.h"
#include "ui/win32/Win32Controls.h"
#include "ui/win32/Win32FileChooser.h"
#include "ui/win32/Win32Icon.h"
#include "ui/win32/Win32PictureView.h"

namespace bootlume {

class MainWindow : private BusyIndicator, private LaterWork {
 public:
  // Creates the window hidden, with all its controls; see Created().
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Whether the window and every control exist.
  bool Created() const { return created_; }
  MainForm& Form() { return form_; }

  // Shows the window centred on the primary screen and activates it.
  void ShowCentred();

  // Hands the path to the drop target, as a drop of that file would, once
  // the event loop runs.
  void DropFileLater(const Text& path);

  // Keyboard navigation among the buttons (Tab, Shift+Tab, Space) and Esc;
  // true when the message was taken.
  bool TakeKeyboardMessage(MSG& message);

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id);
  void Begin() override;
  void End() override;
  void Post(std::function<void()> work) override;
  void RunLater();

  HWND window_ = nullptr;
  bool created_ = false;
  bool busy_ = false;
  HWND focusBeforeLeaving_ = nullptr;  // the control to give the focus back to; none: the first button
  Win32Icon icon_;
  Win32FileChooser chooser_;
  FileDialog fileDialog_;
  ComPointer<OleDropTarget> oleTarget_;
  WindowDropTarget dropTarget_;
  Win32PictureView pictureBox_;
  Win32Label label_;
  MainForm form_;
  std::optional<Text> fileToDrop_;
  std::vector<std::function<void()>> later_;  // posted, to run from the message loop
};

}  // namespace bootlume
