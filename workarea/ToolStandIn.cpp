// Carried in place of a conversion tool that this platform's build does not
// make yet: it says so and fails, as a tool that cannot convert does.
#include <cstdio>

int main() {
  std::fputs("This conversion tool is not part of this build yet.\n", stderr);
  return 1;
}
