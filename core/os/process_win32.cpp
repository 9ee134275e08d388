#include "core/os/process.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "os/native_handle_win32.h"

namespace updater {

const wchar_t kPlatformName[] = L"win32";

const wchar_t kProgramSuffix[] = L".exe";

bool WaitForProcessEnd(std::uint32_t id) {
  NativeHandle process(AsValue(OpenProcess(SYNCHRONIZE, FALSE, id)));
  if (!process.valid()) return false;
  // A wait that fails or ends early counts as the end of the process.
  (void)WaitForSingleObjectEx(AsHandle(process), INFINITE, TRUE);
  return true;
}

void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

bool LaunchProgram(const std::wstring& program, const std::wstring& folder) {
  SHELLEXECUTEINFOW request;
  ZeroMemory(&request, sizeof(request));
  request.cbSize = sizeof(request);
  request.lpVerb = L"open";
  request.lpFile = program.c_str();
  request.lpDirectory = folder.c_str();
  request.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&request) != FALSE;
}

std::wstring ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return std::wstring();
    // A result that fills the buffer is cut: read again with more room.
    if (length < size) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return std::wstring();
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring TakeEnvironmentVariable(const wchar_t* name) {
  std::vector<wchar_t> value(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // 0 answers both a missing variable and an empty one, which is taken out all the same.
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::wstring();
    // A value that does not fit is answered with the size it needs.
    if (length < value.size()) break;
    value.resize(length + 1);
  }
  (void)SetEnvironmentVariableW(name, nullptr);  // fails only for a name that is not there
  return std::wstring(value.data());
}

bool RunningElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const NativeHandle owner(AsValue(token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
         elevation.TokenIsElevated != 0;
}

}  // namespace updater
