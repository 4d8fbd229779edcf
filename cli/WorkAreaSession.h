// The work area for the lifetime of one command: prepared on construction,
// removed on destruction and when the program is interrupted.
#pragma once

#include "workarea/InterruptHandler.h"

namespace bootlume::cli {

class WorkAreaSession {
 public:
  // Call before any other thread exists: from here on an interrupt ends the
  // running tool, removes the work area and ends the program (see
  // InterruptHandler).
  WorkAreaSession();
  // Removes the work area; after an interrupt that left the output unwritten,
  // ends the program as the interrupt does.
  ~WorkAreaSession();
  WorkAreaSession(const WorkAreaSession&) = delete;
  WorkAreaSession& operator=(const WorkAreaSession&) = delete;

 private:
  InterruptHandler interrupts_;
};

}  // namespace bootlume::cli
