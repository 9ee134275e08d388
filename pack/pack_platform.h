// What updater-pack asks of the operating system beyond the updater's own calls. One
// implementation per platform: pack_platform_win32.cpp and pack_platform_posix.cpp.
#ifndef PACK_PACK_PLATFORM_H_
#define PACK_PACK_PLATFORM_H_

#include <cstdint>
#include <string>

namespace updater {

// True when standard output is a terminal (a console on Windows).
bool OutputIsTerminal();

// Shows `text` on the terminal's last line, to be written over by the next call; empty text
// clears the line.
void ShowProgress(const std::wstring& text);

}  // namespace updater

#endif  // PACK_PACK_PLATFORM_H_
