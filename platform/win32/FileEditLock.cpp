// An edit lock on Windows: a named mutex of the session for the file, named
// after the file's identity (its volume and index), so that every name of
// the file leads to it. The system gives it up when its holder ends.
#include "platform/FileEditLock.h"

#include <windows.h>

#include <cwchar>

#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/win32/FileFailure.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Mutex.h"

namespace bootlume {

struct FileEditLock::Held {
  Handle mutex;
};

FileEditLock::FileEditLock(const Text& path, const std::function<void()>& waiting) {
  bool told = false;
  for (;;) {
    // Nothing of the file is held open while waiting: the run that holds the
    // lock must be able to put its new file in this one's place.
    const std::optional<FileIdentity> identity = IdentifyFile(path);
    if (!identity) {
      RecordFileFailure(path.empty() ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : ::GetLastError());
      return;
    }
    wchar_t name[96];
    std::swprintf(name, 96, L"Local\\bootlume-edit-%016llx-%016llx", static_cast<unsigned long long>(identity->device),
                  static_cast<unsigned long long>(identity->inode));
    Handle mutex(::CreateMutexW(nullptr, FALSE, name));
    if (!mutex.IsOpen()) {
      RecordFileFailure(::GetLastError());
      return;
    }
    if (!TakeMutex(mutex.Get(), 0)) {
      if (!told && waiting) waiting();
      told = true;
      if (!TakeMutex(mutex.Get(), INFINITE)) {
        RecordFileFailure(::GetLastError());
        return;
      }
    }
    // The run that held the lock may have put a new file in the old one's
    // place: then that one is locked.
    if (IdentifyFile(path) == *identity) {
      held_ = std::make_unique<Held>(Held{std::move(mutex)});
      return;
    }
    ::ReleaseMutex(mutex.Get());
  }
}

// Given up at once, by the thread that took it.
FileEditLock::~FileEditLock() {
  if (held_) ::ReleaseMutex(held_->mutex.Get());
}

}  // namespace bootlume
