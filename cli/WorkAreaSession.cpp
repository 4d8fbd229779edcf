/*
 * Ties the work area to one command's lifetime: the interrupt handler is set up before the work
 * area is prepared.
 */
#include "cli/WorkAreaSession.h"

#include "workarea/WorkArea.h"

namespace bootlume::cli {

WorkAreaSession::WorkAreaSession() : interrupts_("bootlume-cli") { PrepareWorkArea(); }

WorkAreaSession::~WorkAreaSession() {
  InterruptHandler::FinishIfArrived();
  RemoveWorkArea();
  ReleaseWorkDirectory();
}

}  // namespace bootlume::cli
