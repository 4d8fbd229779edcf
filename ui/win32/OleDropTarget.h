// The drop target's Windows side: an OLE IDropTarget registered for the main
// window, which hands every drag over the window (its controls included) to
// a WindowDropTarget and shows the drag image through the shell's helper.
#pragma once

#include <oleidl.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>

#include "ui/WindowDropTarget.h"
#include "ui/win32/ComPointer.h"

namespace bootlume {

class OleDropTarget final : public IDropTarget {
 public:
  // A new target with one reference, which the caller owns.
  static ComPointer<OleDropTarget> Make(WindowDropTarget& target);

  // RegisterDragDrop for `window`; false when OLE refuses (another target
  // is registered there, or OLE is not initialised).
  bool Register(HWND window);
  // RevokeDragDrop, while the window still exists.
  void Revoke();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interfaceId, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  explicit OleDropTarget(WindowDropTarget& target);
  ~OleDropTarget() = default;

  std::atomic<ULONG> references_{1};
  WindowDropTarget& target_;
  ComPointer<IDropTargetHelper> dragImage_;  // none when the shell has no helper
  HWND window_ = nullptr;
};

}  // namespace bootlume
