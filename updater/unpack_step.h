// The unpack step of an update run.
#ifndef UPDATER_UNPACK_STEP_H_
#define UPDATER_UNPACK_STEP_H_

#include <string>

// With argc >= 6 announces the package; when argv[5] is exactly "1" extracts it into
// `updaterFolder`, pauses, deletes it and sets `*verdict` to the extraction's result.
void RunUnpackStep(int argc, const wchar_t* const* argv, const std::wstring& updaterFolder,
                   bool* verdict);

#endif  // UPDATER_UNPACK_STEP_H_
