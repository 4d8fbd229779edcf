#include "workarea/WorkArea.h"

#include <atomic>
#include <optional>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/Directories.h"
#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "workarea/EmbeddedTools.h"

namespace bootlume {
namespace {

// Every running instance holds this file's lock shared for as long as its
// work area is prepared; the last one to leave removes the area.
constexpr const char* kPresenceName = ".bootlume.lock";

Text& Directory() {
  static Text directory;
  return directory;
}

std::optional<FileLock>& Presence() {
  static std::optional<FileLock> presence;
  return presence;
}

std::atomic<bool> operationUnderway{false};

// Why each tool could not be written when the area was prepared.
Text& DecoderWriteFailure() {
  static Text failure;
  return failure;
}
Text& EncoderWriteFailure() {
  static Text failure;
  return failure;
}

Text FolderPath(const Text& directory) { return Text(directory.View().substr(0, directory.View().size() - 1)); }

}  // namespace

const Text& WorkDirectory() { return Directory(); }

Text WorkFile(const char* name) { return ConcatText({Directory(), name}); }

void PrepareWorkArea() {
  const Text directory = HostWorkDirectory();
  Directory() = directory;
  DecoderWriteFailure() = EncoderWriteFailure() = Text();
  // An instance that is just leaving may remove the folder under us: then
  // make it again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    MakeDirectory(FolderPath(directory));
    if (!WorkAreaIsUsable()) return;
    Presence().emplace(WorkFile(kPresenceName), FileLock::Kind::kShared);
    if (Presence()->IsHeld() && Presence()->StillLinked()) break;
    Presence().reset();
  }
  const WorkAreaOperation operation;
  DecoderWriteFailure() =
      WriteExecutableFile(WorkFile(kDecoderToolName), DecoderToolImage()) ? Text() : FileFailureReason();
  EncoderWriteFailure() =
      WriteExecutableFile(WorkFile(kEncoderToolName), EncoderToolImage()) ? Text() : FileFailureReason();
}

Text ToolWriteFailure(const char* toolName) {
  if (std::string_view(toolName) == kDecoderToolName) return DecoderWriteFailure();
  if (std::string_view(toolName) == kEncoderToolName) return EncoderWriteFailure();
  return Text();
}

bool WorkAreaIsUsable() { return !Directory().empty() && IsPrivateDirectory(Directory()); }

void RemoveWorkArea() {
  if (!WorkAreaIsUsable()) return;
  // An interrupted operation of this process holds the folder already.
  std::optional<WorkAreaOperation> operation;
  if (!operationUnderway) operation.emplace();
  if (!Presence()) Presence().emplace(WorkFile(kPresenceName), FileLock::Kind::kShared);
  const bool last = Presence()->TryExclusive();
  if (last) {
    for (const char* name : kWorkFileNames) RemoveFile(WorkFile(name));
    RemoveAbandonedTemporaries(Directory());
    RemoveFile(WorkFile(kPresenceName));
    Presence().reset();                 // on Windows a removed file that is still open keeps its folder
    RemoveEmptyDirectory(Directory());  // fails, and keeps the folder, while anything else is in it
  }
  Presence().reset();
}

void ReleaseWorkDirectory() {
  Presence().reset();
  Directory() = Text();
}

// The tools an operation runs hold its lock too: even when this process is
// killed, no other instance uses the folder while one of them still runs.
WorkAreaOperation::WorkAreaOperation() : lock_(Directory(), FileLock::Kind::kExclusive, true) {
  operationUnderway = true;
}

WorkAreaOperation::~WorkAreaOperation() { operationUnderway = false; }

}  // namespace bootlume
