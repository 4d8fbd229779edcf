// The arguments a program was started with.
#pragma once

#include <string>
#include <vector>

namespace bootlume {

// The program's arguments after its name, in UTF-8 like every text of the
// system. Windows hands main() its arguments in the ANSI code page, which
// cannot hold every name: there they are read again from the UTF-16 command
// line. Elsewhere they are argv as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace bootlume
