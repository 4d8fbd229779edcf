// Where a whole-file write goes. A file on disk, or a new one, is written
// through an AtomicFile beside it; for a symbolic link, beside the file the
// link leads to. A pipe or a character device ("NUL", "CON") is written
// straight through. Anything else is refused, and every failure records its
// reason.
#pragma once

#include <optional>

#include "platform/ByteBuffer.h"
#include "platform/Text.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Handle.h"

namespace bootlume {

class OutputFile {
 public:
  // `replacing` says which existing file may be replaced (see
  // WriteWholeFile).
  explicit OutputFile(const Text& path, const Replacing& replacing = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return atomic_ ? atomic_->IsOpen() : through_.IsOpen(); }
  // Appends bytes; false once any write has failed.
  bool Write(ByteView bytes);
  // Finishes the file: the atomic move, or closing the pipe or device.
  bool Commit();

 private:
  std::optional<AtomicFile> atomic_;
  Handle through_;
  bool failed_ = false;
};

}  // namespace bootlume
