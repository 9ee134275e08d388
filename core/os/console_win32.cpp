#include "core/os/console.h"

#include <windows.h>

#include "core/os/text.h"
#include "os/native_handle_win32.h"

namespace updater {

namespace {

// Writes one whole line to a standard stream; failures go unnoticed.
void WriteLineTo(DWORD stream, const std::wstring& line) {
  const HANDLE output = GetStdHandle(stream);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(output, &mode)) {
    // A console shows every character when given UTF-16 directly.
    const std::wstring text = line + L"\r\n";
    (void)WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written,
                        nullptr);  // unnoticed by design
    return;
  }
  // Files and pipes get UTF-8, whatever the code page.
  std::string bytes = EncodeUtf8(line.data(), line.size());
  bytes.append("\r\n");
  const char* next = bytes.data();
  DWORD left = static_cast<DWORD>(bytes.size());
  while (left > 0 && WriteFile(output, next, left, &written, nullptr) && written > 0) {
    next += written;
    left -= written;
  }
}

}  // namespace

void WriteConsoleLine(const std::wstring& line) { WriteLineTo(STD_OUTPUT_HANDLE, line); }

void WriteErrorLine(const std::wstring& line) { WriteLineTo(STD_ERROR_HANDLE, line); }

}  // namespace updater
