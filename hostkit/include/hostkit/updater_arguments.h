// What the host kit and the updater agree on: where each argument stands on the updater's
// command line, how the report is named there, and where a replaced updater is set aside.
// Header only, so that the kit builds alone and the updater reads the same names.
#ifndef HOSTKIT_UPDATER_ARGUMENTS_H_
#define HOSTKIT_UPDATER_ARGUMENTS_H_

namespace updater {

// Positions in argv (0 is the updater's own path): host process id, program to start again,
// new version file, package path, unpack flag; options follow from kFirstOptionPosition on.
inline constexpr int kHostIdPosition = 1;
inline constexpr int kProgramPosition = 2;
inline constexpr int kNewVersionPosition = 3;
inline constexpr int kPackagePosition = 4;
inline constexpr int kUnpackPosition = 5;
inline constexpr int kFirstOptionPosition = 6;

// The unpack flag: exactly "1" unpacks; "0" fills the position when only an option follows.
inline constexpr char kUnpackFlag[] = "1";
inline constexpr wchar_t kUnpackFlagWide[] = L"1";
inline constexpr char kNoUnpackFlag[] = "0";

// "--report=PATH": the report of the run is written at PATH.
inline constexpr char kReportOption[] = "--report=";
inline constexpr wchar_t kReportOptionWide[] = L"--report=";

// What an updater that replaces its own running file appends to its name to move it aside
// (Windows): "<name>.old".
inline constexpr char kSetAsideSuffix[] = ".old";
inline constexpr wchar_t kSetAsideSuffixWide[] = L".old";

}  // namespace updater

#endif  // HOSTKIT_UPDATER_ARGUMENTS_H_
