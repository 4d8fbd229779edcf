// Whole files: read at once, written at once and atomically, copied and
// removed. Each call reports failure only through its result, and
// FileFailureReason says why; none shows a message of its own. Texts are
// UTF-8 on every host.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "platform/ByteBuffer.h"
#include "platform/FileStates.h"
#include "platform/Text.h"

namespace bootlume {

// Deletes a file (or link), never a directory; true when this call removed it.
bool RemoveFile(const Text& path);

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

// WriteWholeFile for a program file: the result is executable by its owner.
bool WriteExecutableFile(const Text& path, ByteView data);

// Writes the bytes to this process's standard output, after what the C
// streams hold there; the reason of a failure as for WriteWholeFile.
bool WriteStandardOutput(ByteView data);

}  // namespace bootlume
