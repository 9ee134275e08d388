#include "core/os/text.h"
#include "pack/pack_platform.h"

#include <unistd.h>

#include <cerrno>

namespace updater {

namespace {

void WriteAll(const std::string& bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void ShowProgress(const std::wstring& text) {
  // Carriage return, the text, then "erase to the end of the line" for a shorter text.
  WriteAll("\r" + EncodeUtf8(text.data(), text.size()) + "\x1b[K");
}

}  // namespace updater
