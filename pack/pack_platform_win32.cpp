#include "pack/pack_platform.h"

#include <windows.h>

namespace updater {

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
