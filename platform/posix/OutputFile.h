// Where a whole-file write goes. A regular file, or a new one, is written
// through an AtomicFile beside it; for a symbolic link, beside the file the
// link names. A pipe or a character device is written straight through.
// Anything else is refused, and every failure records its reason.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/ByteBuffer.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Descriptor.h"

namespace bootlume {

class OutputFile {
 public:
  // `mode` as for AtomicFile; a pipe or device keeps its own. `replacing`
  // says which existing file may be replaced (see WriteWholeFile).
  OutputFile(const std::string& path, std::optional<mode_t> mode, const Replacing& replacing = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return atomic_ ? atomic_->IsOpen() : through_.IsOpen(); }
  // Appends bytes; false once any write has failed.
  bool Write(ByteView bytes);
  // Finishes the file: the atomic rename, or closing the pipe or device.
  bool Commit();

 private:
  std::optional<AtomicFile> atomic_;
  Descriptor through_;
  bool failed_ = false;
};

}  // namespace bootlume
