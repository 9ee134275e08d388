// Stands in for the host application: prints its process id, then runs until its standard
// input ends.
#include <cstdio>

#include "helpers/process_id.h"

int main() {
  std::printf("%lu\n", CurrentProcessId());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
