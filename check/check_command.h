// The package check's whole run: read the command line, check, print, pick the exit code.
#ifndef CHECK_CHECK_COMMAND_H_
#define CHECK_CHECK_COMMAND_H_

namespace updater {

// Runs `updater-check PACKAGE [--into FOLDER] [--key FILE] [--strict] [--json | --problems]`
// (argv[0] is the program's own path) and returns its exit code: 0 all applied (or --help,
// --version), 1 some entries skipped or shadowed, 2 not usable or bad arguments.
int RunCheck(int argc, const wchar_t* const* argv);

}  // namespace updater

#endif  // CHECK_CHECK_COMMAND_H_
