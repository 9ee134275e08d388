#include "core/os/console.h"

#include <unistd.h>

#include "core/os/native_path_posix.h"

namespace updater {

namespace {

// Writes one whole line, as UTF-8, to a standard stream; failures go unnoticed.
void WriteLineTo(int stream, const std::wstring& line) {
  std::string bytes = ToNative(line);
  bytes.push_back('\n');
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

}  // namespace

void WriteConsoleLine(const std::wstring& line) { WriteLineTo(STDOUT_FILENO, line); }

void WriteErrorLine(const std::wstring& line) { WriteLineTo(STDERR_FILENO, line); }

}  // namespace updater
