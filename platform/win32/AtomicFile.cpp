#include "platform/win32/AtomicFile.h"

#include <atomic>
#include <cstdint>

#include "platform/SystemServices.h"
#include "platform/win32/FileFailure.h"
#include "platform/win32/WriteFully.h"

namespace bootlume {
namespace {

// Where the name begins: after the last separator, or after a drive's colon.
std::size_t NameStart(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

// Six characters that differ from call to call and from process to process.
WideText UniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  std::uint64_t mixed = (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(now.QuadPart) ^
                        (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
  mixed = (mixed ^ (mixed >> 31)) * 0xBF58476D1CE4E5B9ull;
  mixed ^= mixed >> 29;
  constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  WideText suffix;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kAlphabet[mixed % 62]);
    mixed /= 62;
  }
  return suffix;
}

// Whether another program holds the file open in a way that keeps it from
// being replaced (Windows reports that as access denied).
bool IsInUse(const WideText& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

std::shared_mutex& FileWrites() {
  static std::shared_mutex writes;
  return writes;
}

}  // namespace

void StopFileWrites() { FileWrites().lock(); }  // never unlocked: the process is ending

AtomicFile::AtomicFile(const Text& target) : underWay_(FileWrites()), target_(ToUtf16(target.View())) {
  const std::size_t nameStart = NameStart(target_);
  if (nameStart == target_.size()) {  // no name: a folder, or nothing
    RecordFileFailure(target_.empty() ? ERROR_INVALID_NAME : ERROR_DIRECTORY);
    return;
  }
  const WideText folder = target_.substr(0, nameStart);
  const WideText name = target_.substr(nameStart);
  for (int attempt = 0; attempt < 64 && !file_.IsOpen(); ++attempt) {
    WideText candidate = folder + L"." + name + L"." + UniqueSuffix();
    file_ =
        Handle(::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_.IsOpen()) {
      temporary_ = std::move(candidate);
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      RecordFileFailure(error);
      return;
    }
  }
}

AtomicFile::~AtomicFile() {
  file_.Close();
  if (!committed_ && !temporary_.empty()) ::DeleteFileW(temporary_.c_str());
}

bool AtomicFile::Write(ByteView bytes) {
  if (failed_ || !IsOpen()) return false;
  if (!WriteFully(file_.Get(), bytes)) {
    RecordFileFailure(::GetLastError());
    failed_ = true;
  }
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!IsOpen() || failed_ || committed_) return false;
  if (!::FlushFileBuffers(file_.Get()) || !file_.Close()) {
    RecordFileFailure(::GetLastError());
    return false;
  }
  // A read-only file is not to be replaced: Windows refuses the move, and
  // Wine has to be told.
  const DWORD existing = ::GetFileAttributesW(target_.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    RecordFileFailure("is read-only");
    return false;
  }
  // ReplaceFileW would keep more of the old file's attributes, but Wine
  // refuses it on relative paths; a move with write-through is atomic too.
  if (!::MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    RecordFileFailure(error == ERROR_ACCESS_DENIED && IsInUse(target_) ? ERROR_SHARING_VIOLATION : error);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace bootlume
