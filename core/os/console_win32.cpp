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

bool OutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void ShowProgress(const std::wstring& text) {
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  std::wstring line = L"\r" + text;
  // Blanks over the rest of a longer earlier text, the console's width at most.
  if (GetConsoleScreenBufferInfo(console, &screen)) {
    const std::size_t width = static_cast<std::size_t>(screen.dwSize.X);
    if (text.size() + 1 < width) line.append(width - 1 - text.size(), L' ');
    line += L"\r" + text;
  }
  DWORD written = 0;
  (void)WriteConsoleW(console, line.data(), static_cast<DWORD>(line.size()), &written,
                      nullptr);  // a progress line that does not show loses nothing
}

}  // namespace updater
