// The programs the system runs, in a host that cannot start a program (the
// browser): each is an entry point in this process, called with the command
// line's arguments in place of a child process. A program file stands for
// one by its content (what the work area writes as the tool), so the
// pipelines keep their files and command lines as they are.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bootlume {

// A program's main(): its arguments after its name; its exit status.
using InProcessEntry = std::function<int(const std::vector<std::string>& arguments)>;

// RunCommandLine runs `entry` for a program file whose whole content is
// `programFile`; a later registration of the same content replaces it.
void RegisterInProcessProgram(std::string_view programFile, InProcessEntry entry);

}  // namespace bootlume
