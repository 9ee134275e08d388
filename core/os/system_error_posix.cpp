#include "core/os/system_error.h"

#include <cerrno>

#include "core/os/text.h"
#include "os/system_error.h"

namespace updater {

SystemError LastSystemError() {
  SystemError error;
  const int code = errno;
  error.code = static_cast<std::uint32_t>(code);
  const std::string text = updater::SystemErrorText(code);
  error.message = DecodeUtf8(text.data(), text.size());
  return error;
}

}  // namespace updater
