#include "platform/AtomicFile.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/FileFailure.h"
#include "platform/TemporaryName.h"
#include "platform/win32/FileFailure.h"
#include "platform/win32/Handle.h"
#include "platform/win32/NativeFileStates.h"
#include "platform/win32/Utf16.h"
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
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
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

// Gives the open file the name `target`, replacing what has it: the file
// stays open throughout, so no other process can take it away meanwhile.
bool RenameOpenFile(HANDLE file, const WideText& name) {
  // A full path: the system takes a bare name as one in the file's folder.
  const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  WideText target(needed, L'\0');
  const DWORD length = needed == 0 ? 0 : ::GetFullPathNameW(name.c_str(), needed, target.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  target.resize(length);
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, target.data(), bytes);
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

struct AtomicFile::Temporary {
  WideText target;
  WideText name;
  Handle file;  // shared with nobody: no other process can remove the file while it is open
};

// A temporary that a write under way holds open cannot be deleted (it is
// shared with nobody); one whose write was cut short is open nowhere.
void RemoveAbandonedTemporaries(const Text& folder) {
  WideText prefix = ToUtf16(folder.View());
  if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/' && prefix.back() != L':') prefix += L"\\";
  if (prefix.empty() && !folder.empty()) return;  // not a name
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        IsTemporaryName(ToUtf8(found.cFileName).View())) {
      ::DeleteFileW((prefix + found.cFileName).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

AtomicFile::AtomicFile(const Text& targetName, const Replacing& replacing, std::optional<std::uint32_t>)
    : underWay_(WritesUnderWay()), replacing_(replacing) {
  const WideText target = ToUtf16(targetName.View());
  const std::size_t nameStart = NameStart(target);
  if (target.empty()) {
    RecordFileFailure(ERROR_INVALID_NAME);
    return;
  }
  if (nameStart == target.size()) {  // no name: a folder
    RecordFileFailure("names a folder, not a file");
    return;
  }
  const WideText folder = target.substr(0, nameStart);
  const WideText prefix = folder + ToUtf16(TemporaryNamePrefix(ToUtf8(target.substr(nameStart)).View()));
  RemoveAbandonedTemporaries(ToUtf8(folder));
  for (int attempt = 0; attempt < 64; ++attempt) {
    WideText candidate = prefix + UniqueSuffix();
    Handle file(::CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (file.IsOpen()) {
      temporary_ = std::make_unique<Temporary>(target, std::move(candidate), std::move(file));
      return;
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      RecordFileFailure(error);
      return;
    }
  }
}

AtomicFile::~AtomicFile() {
  if (!temporary_) return;
  temporary_->file.Close();
  if (!committed_) ::DeleteFileW(temporary_->name.c_str());
}

bool AtomicFile::TargetUnchanged() const {
  if (!replacing_.unchangedSince) return true;
  const Handle now = OpenForAttributes(temporary_->target);
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = InformationOf(now.Get());
  if (!information) {
    const DWORD error = ::GetLastError();
    if (now.IsOpen() || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) {
      RecordFileFailure(error);
      return false;
    }
  }
  if (!information || IdentityOf(*information) != replacing_.unchangedSince->identity) {
    RecordFileFailure("was replaced or removed since it was read");
    return false;
  }
  if (StateOf(*information) != *replacing_.unchangedSince) {
    RecordFileFailure("changed since it was read");
    return false;
  }
  return true;
}

bool AtomicFile::Write(ByteView bytes) {
  if (failed_ || !IsOpen()) return false;
  if (!WriteFully(temporary_->file.Get(), bytes)) {
    RecordFileFailure(::GetLastError());
    failed_ = true;
  }
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!IsOpen() || failed_ || committed_) return false;
  if (!::FlushFileBuffers(temporary_->file.Get())) {
    RecordFileFailure(::GetLastError());
    return false;
  }
  if (!TargetUnchanged()) return false;
  // A read-only file is not to be replaced unless asked: Windows refuses the
  // move, and Wine has to be told. When asked, the new file is read-only too.
  const DWORD existing = ::GetFileAttributesW(temporary_->target.c_str());
  const bool readOnly = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !replacing_.readOnlyToo) {
    RecordFileFailure("is read-only");
    return false;
  }
  if (readOnly) ::SetFileAttributesW(temporary_->target.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
  // ReplaceFileW would keep more of the old file's attributes, but Wine
  // refuses it on relative paths; a rename is atomic too.
  if (!RenameOpenFile(temporary_->file.Get(), temporary_->target)) {
    const DWORD error = ::GetLastError();
    if (readOnly) ::SetFileAttributesW(temporary_->target.c_str(), existing);
    RecordFileFailure(error == ERROR_ACCESS_DENIED && IsInUse(temporary_->target) ? ERROR_SHARING_VIOLATION : error);
    return false;
  }
  committed_ = true;
  CountCompletedWrite();
  temporary_->file.Close();
  if (readOnly)
    ::SetFileAttributesW(temporary_->target.c_str(),
                         ::GetFileAttributesW(temporary_->target.c_str()) | FILE_ATTRIBUTE_READONLY);
  return true;
}

}  // namespace bootlume
