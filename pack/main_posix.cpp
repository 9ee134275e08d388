// POSIX entry point: arguments arrive as bytes and are decoded once, here, without loss.
#include "pack/pack_command.h"
#include "core/support/wide_arguments.h"

int main(int argc, char** argv) { return RunWithWideArguments(argc, argv, RunPack); }
