// updater-pack's command: arguments in, package and lines out, the exit code back.
#ifndef PACK_PACK_COMMAND_H_
#define PACK_PACK_COMMAND_H_

namespace updater {

// Runs `updater-pack NEW_RELEASE --out PACKAGE [--since INSTALLED] [--json]`; returns the exit
// code: 0 packed (or --help, --version), 1 refused, 2 could not work or bad arguments.
int RunPack(int argc, const wchar_t* const* argv);

}  // namespace updater

#endif  // PACK_PACK_COMMAND_H_
