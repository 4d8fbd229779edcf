// The file, directory, process and message-box services of the host. Each is
// a thin synchronous call that reports failure only through its result; none
// shows a message of its own. Texts are UTF-8 on every host. The backends
// live in platform/posix/ and platform/win32/.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"
#include "platform/Text.h"

namespace bootlume {

// How a started program's console is shown. Values outside 1..6 are clamped.
enum ShowMode : std::int32_t {
  kShowHidden = 1,
  kShowNormal = 2,
  kShowMinimized = 3,
  kShowMaximized = 4,
  kShowNoActivate = 5,
  kShowMinimizeNext = 6,
};

// How a program that was waited for ended.
struct ProgramExit {
  bool exited = false;  // it ended by itself; false when a signal (Windows: a crash, or being ended) ended it
  int status = -1;      // its exit status (0..255) when it exited; else the signal's number (Windows: the
                        // system's status code, such as 0xC0000005)
  bool Succeeded() const { return exited && status == 0; }
};

// Starts the command line (program and arguments split at blanks, double
// quotes grouping; never through a shell). Hidden mode shows nobody the
// program's output (POSIX: /dev/null on its standard streams; Windows: a
// console without a window); every other mode shows it (the parent's
// terminal or console; from a window program on Windows, a console window of
// its own in that show state). With `wait` it returns after the program
// ended, without a time limit, and `exit` tells how it ended; the program
// runs in a group of its own (a process group; on Windows a job), and
// whatever it left running in that group is ended with it. Such a program
// never outlives this process, even one killed outright: the system ends it
// then (Linux: the parent-death signal; Windows: the job ends with this
// process). True once the program was started, whatever its exit status;
// false when it could not be started, without waiting (FileFailureReason
// says why).
bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode, ProgramExit& exit);

// The same, for a caller that does not ask how the program ended.
inline bool RunCommandLine(const Text& commandLine, bool wait, std::int32_t showMode = kShowNormal) {
  ProgramExit ignored;
  return RunCommandLine(commandLine, wait, showMode, ignored);
}

// Kills every program that a RunCommandLine call is waiting for, together
// with whatever it started, and returns once they are gone. From then on no
// program is started any more: for a process that is ending on an interrupt.
void EndRunningPrograms();

// Routes SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed terminal) to
// `handler`, called on a thread of its own for each one that arrives, instead
// of ending the process. On Windows the console's events stand for them:
// Ctrl+C and Ctrl+Break for SIGINT, a closed console for SIGHUP, logging off
// and shutting down for SIGTERM. Call before any other thread exists.
void RouteInterrupts(std::function<void(int signal)> handler);

// Whether an interrupt has arrived that the handler has not taken yet.
bool InterruptPending();

// Creates the last component of `path`; true only when this call created it.
bool MakeDirectory(const Text& path);

// Removes the directory and everything in it, depth-first, except names that
// begin with "."; symbolic links (and Windows junctions) are removed as
// links, never followed. An empty or blank path, a root and a bare drive
// ("d:", "d:\") are refused. True when the directory itself is gone.
bool RemoveDirectoryTree(const Text& path);

// Deletes a file (or link), never a directory; true when this call removed it.
bool RemoveFile(const Text& path);

// Removes a directory that is empty; true when this call removed it.
bool RemoveEmptyDirectory(const Text& path);

// The names in a directory, without "." and ".."; empty when it cannot be read.
std::vector<Text> ListDirectory(const Text& path);

// Whether `path` is a directory (not a link to one) that belongs to this user
// and that nobody else may write to (on Windows: nobody but the system and
// the administrators).
bool IsPrivateDirectory(const Text& path);

// The host's folder for the work directory, with its trailing separator.
// POSIX: $XDG_RUNTIME_DIR/bootlume/ when that names a usable runtime folder
// (a directory of this user's, closed to others, writable), otherwise
// /tmp/bootlume-<uid>/. Windows: "bootlume\" in the user's own temporary
// folder (GetTempPath), where a fixed folder would be shared by every user
// and missing where its drive is.
Text HostWorkDirectory();

// Copies a file over `target`, replacing it atomically. True on success.
bool CopyFileTo(const Text& source, const Text& target);

// The whole content of a regular file; empty for a missing, empty,
// unreadable or 2 GiB and larger file.
ByteBuffer ReadWholeFile(const Text& path);

// ReadWholeFile for files of at most `limit` bytes (1 .. kMaxBufferLength),
// so that a huge file cannot exhaust memory: a larger one is refused before
// anything is read, as "is larger than N MiB" (or "N bytes"), and what it
// grows by while it is read is not read.
ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit);

// A file as the system knows it, whatever names lead to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What tells whether a file changed: which file it is, its size and the time
// of its last change (in the host's units).
struct FileState {
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the file `path` names, links followed; none when it names no
// regular file.
std::optional<FileState> FileStateOf(const Text& path);

// ReadWholeFile that also gives the state of the file as it was read. A file
// that changes while it is read (another program writing it) is refused as
// "changed while it was read".
ByteBuffer ReadWholeFile(const Text& path, std::int64_t limit, FileState& state);

// How a whole-file write treats the file it replaces.
struct Replacing {
  // Also a file that the user may not write (read-only); it keeps its mode.
  bool readOnlyToo = false;
  // Only the file as it was read: refused when the path names another file
  // now, or none ("was replaced or removed since it was read"), or the file
  // has another size or time of last change ("changed since it was read").
  // Checked just before the new content takes the file's place.
  std::optional<FileState> unchangedSince;
};

// Writes the concatenation of `parts` to `path`. A regular file, or a new
// one, is written atomically: a temporary file beside it is written, flushed
// and renamed over it; on failure it keeps its earlier content and no
// temporary file is left. A replaced file keeps its mode, and where the
// system allows (root on POSIX) its owner and group. A symbolic link leads
// to the file it names, which is written so beside itself; the link stays. A
// pipe or a character device is written through. Refused, with nothing
// changed: a link to a missing file, a file with other names (hard links,
// which would keep the old content), a directory, a block device, a socket,
// a file that the user may not write ("is read-only") unless `replacing`
// allows it; on Windows also a file that another program holds open.
//
// The temporary file is named "." + the file's name + kTemporaryMarker + six
// characters, and locked while it exists: a write that was cut short (the
// program killed) leaves it behind, and the next write into that folder
// removes it (see RemoveAbandonedTemporaries).
bool WriteWholeFile(const Text& path, std::initializer_list<ByteView> parts, const Replacing& replacing = {});
inline bool WriteWholeFile(const Text& path, ByteView data, const Replacing& replacing = {}) {
  return WriteWholeFile(path, {data}, replacing);
}

// Whether `path` names a file that the user may not write, which
// WriteWholeFile replaces only when told to: on POSIX one whose permissions
// keep this user from writing it (root may write anything), on Windows one
// with the read-only attribute. Links are followed.
bool IsReadOnlyFile(const Text& path);

// What marks the name of a temporary file of a whole-file write.
inline constexpr const char* kTemporaryMarker = ".bootlume-";

// Removes the temporary files in `folder` that whole-file writes of the
// system's programs left behind when they were cut short: known by their
// names and proven abandoned by their lock, which every write holds until
// its temporary is gone. Never touches another program's file or the
// temporary of a write that is under way, nor (on POSIX) another user's.
void RemoveAbandonedTemporaries(const Text& folder);

// WriteWholeFile for a program file: the result is executable by its owner.
bool WriteExecutableFile(const Text& path, ByteView data);

// Writes the bytes to this process's standard output, after what the C
// streams hold there; the reason of a failure as for WriteWholeFile.
bool WriteStandardOutput(ByteView data);

// Why the last of this thread's ReadWholeFile, WriteWholeFile,
// WriteExecutableFile and CopyFileTo calls that failed did so, or the last
// RunCommandLine that could not start its program, in a few words that
// follow the file's name: "no such file or directory", "permission denied",
// "no space left on device", "is a directory", "is empty"...
Text FileFailureReason();

// The file `path` names, links followed; none when it names nothing.
std::optional<FileIdentity> IdentifyFile(const Text& path);

// The file, pipe or terminal that this process's standard output goes to.
std::optional<FileIdentity> IdentifyStandardOutput();

// Waits for the files this process is writing (under a temporary name) to be
// finished, and keeps new ones from starting, for good: for a process that is
// about to end itself, so that it leaves no temporary file behind. Calling it
// again does nothing more.
void StopFileWrites();

// How many files this process has written under a temporary name and put in
// place so far: a count that tells whether a write that StopFileWrites
// waited for was completed.
std::uint64_t CompletedFileWrites();

// Makes a write into a pipe whose reader has gone fail ("broken pipe")
// rather than end the process by SIGPIPE, for programs that write to pipes.
// (Windows has no such signal: such a write fails.)
void IgnoreBrokenPipeSignal();

// Makes a write beyond the file-size limit (ulimit -f) fail like a full disk,
// so that the writes above report it and remove their temporary file, rather
// than the process being ended by SIGXFSZ half-way. Each program calls it
// first thing. (Windows has no such limit.)
void IgnoreFileSizeLimitSignal();

// The program's arguments after its name, in UTF-8 like every text of the
// system. Windows hands main() its arguments in the ANSI code page, which
// cannot hold every name: there they are read again from the UTF-16 command
// line. Elsewhere they are argv as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Message box styles and buttons, with the Windows values.
// The low four bits of a style choose the buttons:
inline constexpr std::int32_t kMessageButtonsMask = 0x0F;
inline constexpr std::int32_t kMessageOk = 0x00;
inline constexpr std::int32_t kMessageOkCancel = 0x01;
inline constexpr std::int32_t kMessageAbortRetryIgnore = 0x02;
inline constexpr std::int32_t kMessageYesNoCancel = 0x03;
inline constexpr std::int32_t kMessageYesNo = 0x04;
inline constexpr std::int32_t kMessageRetryCancel = 0x05;
// the next four its icon:
inline constexpr std::int32_t kMessageIconMask = 0xF0;
inline constexpr std::int32_t kMessageIconStop = 0x10;
inline constexpr std::int32_t kMessageIconQuestion = 0x20;
inline constexpr std::int32_t kMessageIconExclamation = 0x30;
inline constexpr std::int32_t kMessageIconInformation = 0x40;
// the second button as the default (the one Enter presses):
inline constexpr std::int32_t kMessageDefaultSecond = 0x100;
inline constexpr std::int32_t kMessageSystemModal = 0x1000;
inline constexpr std::int32_t kMessageTaskModal = 0x2000;
enum MessageButton : std::int32_t {
  kButtonOk = 1,
  kButtonCancel,
  kButtonAbort,
  kButtonRetry,
  kButtonIgnore,
  kButtonYes,
  kButtonNo
};

// Shows a message and returns the button pressed minus one (OK 0 .. No 6).
// Styles get task-modal unless they ask for system-modal. Without an
// installed presenter, title and message go to stderr and the result is 0.
std::int32_t ShowMessageBox(const Text& message, std::int32_t style, const Text& title = "信息：");

// Draws a message box; returns the MessageButton pressed (anything else
// counts as OK). The window installs one; an empty function removes it.
using MessageBoxPresenter = std::function<std::int32_t(const Text& message, std::int32_t style, const Text& title)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Shows a fatal error through the installed presenter, if any; stderr has
// already been told. Used just before the process ends.
void NotifyFatalError(const char* message);

}  // namespace bootlume
