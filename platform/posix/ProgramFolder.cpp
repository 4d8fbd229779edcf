#include "platform/ProgramFolder.h"

#include <filesystem>
#include <system_error>

namespace bootlume {

Text ProgramFolder() {
  // Linux names the executable of every process in /proc.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return Text(program.parent_path().string());
}

}  // namespace bootlume
