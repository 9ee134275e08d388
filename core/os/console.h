// Lines written to standard output and standard error.
#ifndef CORE_OS_CONSOLE_H_
#define CORE_OS_CONSOLE_H_

#include <string>

namespace updater {

// Writes one whole line to standard output and flushes it; failures go unnoticed.
void WriteConsoleLine(const std::wstring& line);

// Writes one whole line to standard error, as WriteConsoleLine writes to standard output.
void WriteErrorLine(const std::wstring& line);

// True when standard output is a terminal (a console on Windows).
bool OutputIsTerminal();

// Shows `text` on the terminal's last line, to be written over by the next call; empty text
// clears the line.
void ShowProgress(const std::wstring& text);

}  // namespace updater

#endif  // CORE_OS_CONSOLE_H_
