/*
 * Reads the positional arguments into a RunRequest, each only after argc has shown that it is
 * there.
 */
#include "updater/run_request.h"

#include <cwchar>

#include "hostkit/updater_arguments.h"
#include "updater/report_option.h"

namespace updater {

std::uint32_t ParseProcessId(const wchar_t* text) {
  while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) ++text;
  bool negative = false;
  // Digits must follow the sign directly: "- 5" stops at the space and gives 0.
  if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
  std::uint32_t value = 0;
  // Wraps like the 32-bit arithmetic it stands for: "-1" is 4294967295.
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10u + static_cast<std::uint32_t>(*text - L'0');
  }
  return negative ? 0u - value : value;
}

RunRequest ReadRunRequest(int argc, const wchar_t* const* argv) {
  RunRequest request;
  request.argumentCount = argc;
  request.reportPath = ReportOptionPath(argc, argv);
  request.complete = argc > kProgramPosition;
  // Past this return the host id and the program can be read from argv; before it they may lie
  // beyond its end.
  if (!request.complete) return request;
  request.hostProcessId = ParseProcessId(argv[kHostIdPosition]);
  request.program = argv[kProgramPosition];
  request.hasPackage = argc > kPackagePosition;
  if (request.hasPackage) {
    request.newVersionFile = argv[kNewVersionPosition];
    request.packagePath = argv[kPackagePosition];
  }
  request.hasUnpackFlag = argc > kUnpackPosition;
  // The comparison is exact: "0" and "1 " both leave `unpack` false while `hasUnpackFlag` is true.
  request.unpack =
      request.hasUnpackFlag && std::wcscmp(argv[kUnpackPosition], kUnpackFlagWide) == 0;
  return request;
}

}  // namespace updater
