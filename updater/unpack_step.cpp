#include "updater/unpack_step.h"

#include <cwchar>

#include "updater/extraction/extract_package.h"
#include "updater/platform.h"

void RunUnpackStep(int argc, const wchar_t* const* argv, const std::wstring& updaterFolder,
                   bool* verdict) {
  if (argc < 6) return;
  const std::wstring package(argv[4]);
  WriteConsoleLine(L"Unzip update package " + package);
  if (std::wcscmp(argv[5], L"1") != 0) return;
  *verdict = ExtractPackage(package.c_str(), updaterFolder.c_str());
  PauseMilliseconds(1000);
  (void)RemoveFile(package);  // a package left behind does not undo the update
}
