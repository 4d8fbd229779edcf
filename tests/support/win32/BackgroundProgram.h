// A program that a Windows test keeps running beside it (another process
// holding a file, a lock), ended when the test is done with it.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/Handle.h"

namespace bootlume::test {

class BackgroundProgram {
 public:
  // Starts the program and waits (up to 30 s) until it has written
  // `readyFile`; Started() tells whether it did.
  BackgroundProgram(const std::vector<std::string>& arguments, const std::string& readyFile);
  // Ends the program and waits until it has gone.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Started() const { return started_; }

 private:
  Handle process_;
  bool started_ = false;
};

// The probe program the Windows tests run (tests/support/win32/Probe.cpp).
std::string ProbePath();

}  // namespace bootlume::test
