// Windows entry point: the console start-up hands over wide arguments.
#include "pack/pack_command.h"

int wmain(int argc, wchar_t** argv) { return updater::RunPack(argc, argv); }
