// POSIX entry point: arguments arrive as bytes and are decoded once, here, without loss.
#include "core/support/wide_arguments.h"
#include "updater/update_sequence.h"

int main(int argc, char** argv) {
  return updater::RunWithWideArguments(argc, argv, updater::RunUpdate);
}
