// What the host does to a process from outside: interrupts (Ctrl+C, kill, a
// closed terminal) reach a handler of the system's instead of ending it, and
// writes into a closed pipe or beyond the file-size limit fail like any
// failed write instead of ending it.
#pragma once

#include <functional>

namespace bootlume {

// Routes SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed terminal) to
// `handler`, called on a thread of its own for each one that arrives, instead
// of ending the process. On Windows the console's events stand for them:
// Ctrl+C and Ctrl+Break for SIGINT, a closed console for SIGHUP, logging off
// and shutting down for SIGTERM. Call before any other thread exists.
void RouteInterrupts(std::function<void(int signal)> handler);

// Whether an interrupt has arrived that the handler has not taken yet.
bool InterruptPending();

// Makes a write into a pipe whose reader has gone fail ("broken pipe")
// rather than end the process by SIGPIPE, for programs that write to pipes.
// (Windows has no such signal: such a write fails.)
void IgnoreBrokenPipeSignal();

// Makes a write beyond the file-size limit (ulimit -f) fail like a full disk,
// so that the whole-file writes report it and remove their temporary file,
// rather than the process being ended by SIGXFSZ half-way. Each program
// calls it first thing. (Windows has no such limit.)
void IgnoreFileSizeLimitSignal();

}  // namespace bootlume
