// Windows entry point: the console start-up hands over wide arguments.
#include "check/check_command.h"

int wmain(int argc, wchar_t** argv) { return updater::RunCheck(argc, argv); }
