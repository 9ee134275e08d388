#include "core/os/console.h"

#include <unistd.h>

#include "core/os/native_path_posix.h"

namespace updater {

namespace {

// Writes one whole line, as UTF-8, to a standard stream; failures go unnoticed.
// Failures go unnoticed: a line that cannot be written changes nothing the run does.
void WriteAll(int stream, const std::string& bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(stream, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

void WriteLineTo(int stream, const std::wstring& line) { WriteAll(stream, ToNative(line) + '\n'); }

}  // namespace

void WriteConsoleLine(const std::wstring& line) { WriteLineTo(STDOUT_FILENO, line); }

void WriteErrorLine(const std::wstring& line) { WriteLineTo(STDERR_FILENO, line); }

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void ShowProgress(const std::wstring& text) {
  // Carriage return, the text, then "erase to the end of the line" for a shorter text.
  WriteAll(STDOUT_FILENO, "\r" + ToNative(text) + "\x1b[K");
}

}  // namespace updater
