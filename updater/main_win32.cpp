// Windows entry point: the console start-up hands over wide arguments.
#include "updater/update_sequence.h"

int wmain(int argc, wchar_t** argv) { return updater::RunUpdate(argc, argv); }
