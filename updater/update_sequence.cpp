#include "updater/update_sequence.h"

#include <string>

#include "updater/extraction/folder_target.h"
#include "updater/extraction/partial_file.h"
#include "updater/platform.h"
#include "updater/support/folders.h"
#include "updater/unpack_step.h"

std::uint32_t ParseProcessId(const wchar_t* text) {
  while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) ++text;
  bool negative = false;
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  std::uint32_t value = 0;
  // Wraps like the 32-bit arithmetic it stands for: "-1" is 4294967295.
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10u + static_cast<std::uint32_t>(*text - L'0');
  }
  return negative ? 0u - value : value;
}

int RunUpdate(int argc, const wchar_t* const* argv) {
  WriteConsoleLine(L"Arguments: " + std::to_wstring(argc));
  if (argc < 3) return 1;

  const std::uint32_t hostId = ParseProcessId(argv[1]);
  WriteConsoleLine(L"PID: " + std::to_wstring(hostId));
  (void)WaitForProcessEnd(hostId);  // a host that cannot be opened has nothing to wait for
  // What an earlier run that replaced this program moved aside, and the temporary files of a
  // run that was interrupted; usually there is none.
  (void)RemoveFile(SetAsidePath(ExecutablePath()));
  RemovePartialFiles(ModuleDirectory());
  PauseMilliseconds(500);

  const std::wstring program(argv[2]);
  bool moved = true;
  if (argc >= 5 && argv[3][0] != L'\0') {
    const std::wstring newVersion(argv[3]);
    const std::wstring packagePath(argv[4]);
    WriteConsoleLine(L"Copy new version file " + newVersion + L" to " + packagePath);
    moved = MoveFileReplacing(newVersion, packagePath);
    PauseMilliseconds(1000);
  }

  const std::wstring updaterFolder = ModuleDirectory();
  bool verdict = moved;
  RunUnpackStep(argc, argv, updaterFolder, &verdict);

  if (!verdict) {
    WriteConsoleLine(L"Failed to apply new version");
    return 1;
  }
  WriteConsoleLine(L"Successful apply new version");
  if (!program.empty()) {
    WriteConsoleLine(L"Start launch " + program);
    (void)LaunchProgram(program, updaterFolder);  // the update stands whatever the shell says
  }
  return 0;
}
