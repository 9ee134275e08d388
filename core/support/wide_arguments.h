// Program arguments handed over as bytes (Linux), turned into the wide text the program works in.
#ifndef CORE_SUPPORT_WIDE_ARGUMENTS_H_
#define CORE_SUPPORT_WIDE_ARGUMENTS_H_

namespace updater {

// Decodes `argv` once, without loss (see SystemTextToWide), and returns what `run` returns for it.
int RunWithWideArguments(int argc, char** argv, int (*run)(int, const wchar_t* const*));

}  // namespace updater

#endif  // CORE_SUPPORT_WIDE_ARGUMENTS_H_
