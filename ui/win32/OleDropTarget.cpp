/*
 * Connects OLE drag and drop to the program's WindowDropTarget. Each IDropTarget call passes the
 * allowed effect and the Shift and Ctrl state to the target, after the shell's drag-image helper
 * (when it could be created) has been given the same call. The target reads the dragged data
 * through OleDragData, which wraps the IDataObject for one call. OleDragData fetches global-memory
 * storage through Medium, which releases that storage when its scope ends. Register should come
 * before any drag so that the helper gets the window, and the object deletes itself when its last
 * reference is released.
 */
#include "ui/win32/OleDropTarget.h"

#include <shellapi.h>

#include <optional>
#include <vector>

#include "platform/win32/Utf16.h"

namespace bootlume {
namespace {

// Only the Shift and Control bits are read; the mouse-button and Alt bits in the key state are
// dropped.
DropKeys KeysOf(DWORD keys) { return DropKeys{(keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0}; }

CLIPFORMAT ClipboardFormatOf(DropFormat format) {
  switch (format) {
    case DropFormat::kText:
      return CF_TEXT;
    case DropFormat::kFiles:
      return CF_HDROP;
    case DropFormat::kHtml: {
      // Registered clipboard formats get their number at run time; the static keeps the result of
      // the first registration for every later call.
      static const CLIPFORMAT html = static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"HTML Format"));
      return html;
    }
    case DropFormat::kUrl: {
      static const CLIPFORMAT url = static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"UniformResourceLocator"));
      return url;
    }
  }
  // Only a value outside the four enumerators reaches this line, and it gets 0.
  return 0;
}

FORMATETC FormatRequest(DropFormat format) {
  // Asks for the content aspect, all of the data (index -1), in global memory only; data offered
  // only in other storage types does not match.
  return FORMATETC{ClipboardFormatOf(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Storage that GetData handed over, released at the end of the scope.
class Medium {
 public:
  Medium(IDataObject& data, DropFormat format) {
    FORMATETC request = FormatRequest(format);
    // The storage counts as fetched only when GetData succeeded and also handed over global
    // memory; in every other case Memory returns null.
    fetched_ = data.GetData(&request, &medium_) == S_OK && medium_.tymed == TYMED_HGLOBAL;
  }
  ~Medium() {
    if (fetched_) ::ReleaseStgMedium(&medium_);
  }
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;

  HGLOBAL Memory() const { return fetched_ ? medium_.hGlobal : nullptr; }

 private:
  STGMEDIUM medium_{};
  bool fetched_ = false;
};

// The dragged data as the drop target asks for it.
class OleDragData : public DragData {
 public:
  explicit OleDragData(IDataObject& data) : data_(data) {}

  bool Offers(DropFormat format) const override {
    FORMATETC request = FormatRequest(format);
    // This only asks whether the format could be fetched; no data is copied.
    return data_.QueryGetData(&request) == S_OK;
  }

  // Text and URLs come in the ANSI code page, "HTML Format" in UTF-8.
  std::optional<Text> FetchText(DropFormat format) override {
    const Medium medium(data_, format);
    if (medium.Memory() == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const char*>(::GlobalLock(medium.Memory()));
    if (bytes == nullptr) return std::nullopt;
    // GlobalSize can be larger than the text, so the text ends at the first NUL, or at the end of
    // the block when it has none.
    const std::string_view all(bytes, ::GlobalSize(medium.Memory()));
    const std::string_view text = all.substr(0, all.find('\0'));
    std::optional<Text> result;
    if (format == DropFormat::kHtml) {
      result = Text(text);
    } else {
      // The first call only measures the UTF-16 length. Empty or failed conversion gives an empty
      // wide string, so the result is empty text rather than no result.
      const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(wideLength > 0 ? wideLength : 0), L'\0');
      if (wideLength > 0) {
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), wideLength);
      }
      result = ToUtf8(wide);
    }
    ::GlobalUnlock(medium.Memory());
    return result;
  }

  std::optional<std::vector<Text>> FetchFiles() override {
    const Medium medium(data_, DropFormat::kFiles);
    if (medium.Memory() == nullptr) return std::nullopt;
    const auto drop = static_cast<HDROP>(medium.Memory());
    // The index 0xFFFFFFFF makes the call return the number of files instead of a name.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<Text> paths;
    for (UINT i = 0; i < count; ++i) {
      const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
      // The length leaves out the NUL, so the buffer gets one unit more, and the resize to the
      // copied count drops it: for "C:\a" the length is 4, the buffer 5, and 4 units are kept.
      std::wstring path(length + 1, L'\0');
      path.resize(::DragQueryFileW(drop, i, path.data(), length + 1));
      paths.push_back(ToUtf8(path));
    }
    return paths;
  }

 private:
  IDataObject& data_;
};

}  // namespace

ComPointer<OleDropTarget> OleDropTarget::Make(WindowDropTarget& target) {
  // references_ starts at 1, so the returned pointer holds the new object's only reference and no
  // AddRef is needed.
  return ComPointer<OleDropTarget>(new OleDropTarget(target));
}

OleDropTarget::OleDropTarget(WindowDropTarget& target) : target_(target) {
  void* helper = nullptr;
  // When this fails, drags still reach the target; dragImage_ stays empty and no drag image is
  // drawn.
  if (::CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper, &helper) == S_OK) {
    dragImage_.reset(static_cast<IDropTargetHelper*>(helper));
  }
}

bool OleDropTarget::Register(HWND window) {
  // A second Register while registered fails without calling OLE. When OLE refuses, window_ stays
  // null, so a later Revoke does nothing.
  if (window_ != nullptr || ::RegisterDragDrop(window, this) != S_OK) return false;
  window_ = window;
  return true;
}

void OleDropTarget::Revoke() {
  if (window_ == nullptr) return;
  ::RevokeDragDrop(window_);
  window_ = nullptr;
}

HRESULT STDMETHODCALLTYPE OleDropTarget::QueryInterface(REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE OleDropTarget::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE OleDropTarget::Release() {
  const ULONG left = --references_;
  // The destructor is private, so this is the only place the object is deleted; no member may be
  // used after it.
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE OleDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  POINT at{point.x, point.y};
  // The helper gets the effect the source allowed, before the target narrows it.
  if (dragImage_) dragImage_->DragEnter(window_, data, &at, *effect);
  // A missing data object is treated as a drag that cannot be taken: the target is told the drag
  // left, and the answer is no effect.
  if (data == nullptr) {
    target_.DragLeave();
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  *effect = target_.DragEnter(OleDragData(*data), *effect, KeysOf(keys));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  POINT at{point.x, point.y};
  if (dragImage_) dragImage_->DragOver(&at, *effect);
  *effect = target_.DragOver(*effect, KeysOf(keys));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleDropTarget::DragLeave() {
  if (dragImage_) dragImage_->DragLeave();
  target_.DragLeave();
  return S_OK;
}

// The source waits while the handlers run (a preview runs the decoder). The
// answer is a failure in every case, whatever the effect: the source keeps
// its file even for a move, as the system only reads what is dropped.
HRESULT STDMETHODCALLTYPE OleDropTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  POINT at{point.x, point.y};
  if (dragImage_) dragImage_->Drop(data, &at, *effect);
  if (data == nullptr) {
    target_.DragLeave();
    *effect = DROPEFFECT_NONE;
    return E_FAIL;
  }
  OleDragData dragged(*data);
  *effect = target_.Drop(dragged, *effect, KeysOf(keys));
  return E_FAIL;
}

}  // namespace bootlume
