#include "platform/Interrupts.h"

namespace bootlume {

// A page has no signals: it is closed, and its worker with it, or it is not.
void RouteInterrupts(std::function<void(int signal)>) {}

bool InterruptPending() { return false; }

// Nor pipes that close, nor a file size limit.
void IgnoreBrokenPipeSignal() {}

void IgnoreFileSizeLimitSignal() {}

}  // namespace bootlume
