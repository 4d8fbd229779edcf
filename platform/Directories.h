// Directories: the work area is one, made private to the user, and removed
// whole when the system is done with it.
#pragma once

#include <vector>

#include "platform/Text.h"

namespace bootlume {

// Creates the last component of `path`; true only when this call created it.
bool MakeDirectory(const Text& path);

// Removes the directory and everything in it, depth-first, except names that
// begin with "."; symbolic links (and Windows junctions) are removed as
// links, never followed. An empty or blank path, a root and a bare drive
// ("d:", "d:\") are refused. True when the directory itself is gone.
bool RemoveDirectoryTree(const Text& path);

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

}  // namespace bootlume
