// The program's entry point. The command line is not read ("--hidden" from the start-at-login
// entry included).
#include <unistd.h>

#include <cstdio>

#include "app/startup.h"

int main() {
  int code = zarno::run_startup();
  // Background threads may still run: end without running static destructors under them.
  std::fflush(nullptr);
  _exit(code);
}
