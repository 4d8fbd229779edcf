// Permission bits of new files.
#pragma once

#include <sys/types.h>

namespace bootlume {

// Permission bits for a new file: what the umask leaves of `requested`.
mode_t NewFileMode(mode_t requested);

}  // namespace bootlume
