#include "core/os/system_error.h"

#include <windows.h>

#include "core/os/text.h"
#include "os/native_handle_win32.h"
#include "os/system_error.h"

namespace updater {

SystemError LastSystemError() {
  SystemError error;
  const DWORD code = GetLastError();
  error.code = static_cast<std::uint32_t>(code);
  const std::string text = updater::SystemErrorText(static_cast<int>(code));
  error.message = DecodeUtf8(text.data(), text.size());
  return error;
}

}  // namespace updater
