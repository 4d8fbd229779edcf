// Where a whole-file write goes. A file on disk, or a new one, is written
// through an AtomicFile beside it; for a symbolic link, beside the file the
// link leads to. A pipe or a character device (Windows: "NUL", "CON") is
// written straight through. Anything else is refused, and every failure
// records its reason.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/ByteBuffer.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace bootlume {

class OutputFile {
 public:
  // `replacing` says which existing file may be replaced (see
  // WriteWholeFile); `permissions` as for AtomicFile (a pipe or device keeps
  // its own).
  explicit OutputFile(const Text& path, const Replacing& replacing = {},
                      std::optional<std::uint32_t> permissions = std::nullopt);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return atomic_ ? atomic_->IsOpen() : through_ != nullptr; }
  // Appends bytes; false once any write has failed.
  bool Write(ByteView bytes);
  // Finishes the file: the atomic rename, or closing the pipe or device.
  bool Commit();

 private:
  // A pipe or device open for writing, in the host's terms: the one part
  // each backend defines.
  struct Device;

  std::optional<AtomicFile> atomic_;
  std::unique_ptr<Device> through_;
  bool failed_ = false;
};

}  // namespace bootlume
