// POSIX entry point: arguments arrive as bytes and are decoded once, here, without loss.
#include "check/check_command.h"
#include "core/support/wide_arguments.h"

int main(int argc, char** argv) {
  return updater::RunWithWideArguments(argc, argv, updater::RunCheck);
}
