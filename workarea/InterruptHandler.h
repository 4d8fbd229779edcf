// What an interrupt (SIGINT, SIGTERM, SIGHUP) does to a program that runs the
// conversion tools: the tool that runs is killed and waited for, a file being
// written under a temporary name is finished, the work area is removed and the
// program ends with status 128 + the signal. No tool outlives the program, and
// no other instance finds its files afterwards.
//
// A program that is writing its output when the interrupt comes finishes that
// write first and then reports how it went: an output that was written is a
// success. A second interrupt meanwhile ends it without waiting for a pipe
// or device that takes no more; a file under a temporary name is finished
// all the same, and once it has taken its place the run has succeeded.
#pragma once

#include <functional>
#include <string>

namespace bootlume {

class InterruptHandler {
 public:
  // Call once, before any other thread exists; `program` names the program
  // in its "interrupted" line on stderr.
  explicit InterruptHandler(std::string program);
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

  // Whether an interrupt has arrived.
  static bool Arrived();

  // Runs `write`, the writing of the program's output, unless an interrupt
  // came first (then false).
  static bool WriteOutput(const std::function<bool()>& write);

  // At the program's end: after an interrupt that did not let the output be
  // written, ends the program as an interrupt does; otherwise returns.
  static void FinishIfArrived();
};

}  // namespace bootlume
