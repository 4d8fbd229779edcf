#include "platform/win32/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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

}  // namespace

AtomicFile::AtomicFile(const Text& target) : target_(ToUtf16(target.View())) {
  const std::size_t nameStart = NameStart(target_);
  if (nameStart == target_.size()) return;  // no name: a folder, or nothing
  const WideText folder = target_.substr(0, nameStart);
  const WideText name = target_.substr(nameStart);
  for (int attempt = 0; attempt < 64 && !file_.IsOpen(); ++attempt) {
    WideText candidate = folder + L"." + name + L"." + UniqueSuffix();
    file_ =
        Handle(::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_.IsOpen()) {
      temporary_ = std::move(candidate);
    } else if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return;
    }
  }
}

AtomicFile::~AtomicFile() {
  file_.Close();
  if (!committed_ && !temporary_.empty()) ::DeleteFileW(temporary_.c_str());
}

bool AtomicFile::Write(ByteView bytes) {
  while (!failed_ && IsOpen() && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file_.Get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      failed_ = true;
      break;
    }
    bytes = bytes.subspan(written);
  }
  return !failed_ && IsOpen();
}

bool AtomicFile::Commit() {
  if (!IsOpen() || failed_ || committed_) return false;
  if (!::FlushFileBuffers(file_.Get()) || !file_.Close()) return false;
  // A read-only file is not to be replaced: Windows refuses the move, and
  // Wine has to be told.
  const DWORD existing = ::GetFileAttributesW(target_.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) return false;
  // ReplaceFileW would keep more of the old file's attributes, but Wine
  // refuses it on relative paths; a move with write-through is atomic too.
  if (!::MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace bootlume
