#include "core/os/process.h"

#include <windows.h>

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <tlhelp32.h>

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

namespace {

// Whether the token of `process` is elevated; false when it cannot be read.
bool TokenElevated(HANDLE process, bool* elevated) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  const NativeHandle owner(AsValue(token));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)) {
    return false;
  }
  *elevated = elevation.TokenIsElevated != 0;
  return true;
}

bool RunsAsLocalSystem() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const NativeHandle owner(AsValue(token));
  unsigned char buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) return false;
  return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != 0;
}

// The id of the process that started this one; 0 when the system cannot say.
DWORD ParentProcessId() {
  const NativeHandle snapshot(AsValue(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)));
  if (!snapshot.valid()) return 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(AsHandle(snapshot), &entry); more;
       more = Process32NextW(AsHandle(snapshot), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

}  // namespace

LesserCaller FindLesserCaller() {
  WindowsStart start;
  start.elevated = RunningElevated();
  start.localSystem = RunsAsLocalSystem();
  const DWORD parent = ParentProcessId();
  if (start.elevated && parent != 0) {
    const NativeHandle process(
        AsValue(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent)));
    // A starter started after this run is another process that took its id.
    FILETIME created{};
    FILETIME parentCreated{};
    FILETIME unused{};
    if (process.valid() &&
        GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused) &&
        GetProcessTimes(AsHandle(process), &parentCreated, &unused, &unused, &unused) &&
        CompareFileTime(&parentCreated, &created) <= 0) {
      start.parentKnown = TokenElevated(AsHandle(process), &start.parentElevated);
    }
  }
  // The desktop's user is the caller; who that is, only the shell knows.
  LesserCaller caller;
  caller.lesser = IsLesserWindowsStart(start);
  caller.known = caller.lesser;
  return caller;
}

namespace {

// Releases one COM interface when it goes.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;

  Interface* get() const { return pointer_; }
  Interface** put() { return &pointer_; }
  void** putVoid() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// COM for this thread, for as long as it lives.
class ComApartment {
 public:
  ComApartment() : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (ready_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

// A BSTR owned until it goes.
class OwnedBstr {
 public:
  explicit OwnedBstr(const std::wstring& text) : text_(SysAllocString(text.c_str())) {}
  ~OwnedBstr() { SysFreeString(text_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// The desktop shell's own dispatch object: what it starts runs with the desktop user's rights,
// not elevated.
HRESULT DesktopShell(IShellDispatch2** shell) {
  ComPointer<IShellWindows> windows;
  HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                    IID_IShellWindows, windows.putVoid());
  if (FAILED(result)) return result;
  VARIANT location;
  VariantInit(&location);
  V_VT(&location) = VT_I4;
  V_I4(&location) = CSIDL_DESKTOP;
  VARIANT root;
  VariantInit(&root);
  long window = 0;
  ComPointer<IDispatch> found;
  result = windows.get()->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                                       found.put());
  if (result != S_OK || found.get() == nullptr) return FAILED(result) ? result : E_FAIL;
  ComPointer<IServiceProvider> provider;
  result = found.get()->QueryInterface(IID_IServiceProvider, provider.putVoid());
  if (FAILED(result)) return result;
  ComPointer<IShellBrowser> browser;
  result = provider.get()->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid());
  if (FAILED(result)) return result;
  ComPointer<IShellView> view;
  result = browser.get()->QueryActiveShellView(view.put());
  if (FAILED(result)) return result;
  ComPointer<IDispatch> background;
  result = view.get()->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid());
  if (FAILED(result)) return result;
  ComPointer<IShellFolderViewDual> folderView;
  result = background.get()->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid());
  if (FAILED(result)) return result;
  ComPointer<IDispatch> application;
  result = folderView.get()->get_Application(application.put());
  if (FAILED(result)) return result;
  return application.get()->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(shell));
}

}  // namespace

bool LaunchProgramAsCaller(const std::wstring& program, const std::wstring& folder,
                           const LesserCaller& /*caller*/) {
  const ComApartment apartment;
  if (!apartment.ready()) return false;
  ComPointer<IShellDispatch2> shell;
  HRESULT result = DesktopShell(shell.put());
  if (SUCCEEDED(result)) {
    const OwnedBstr file(program);
    const OwnedBstr verb(L"open");
    VARIANT arguments;
    VariantInit(&arguments);
    VARIANT directory;
    VariantInit(&directory);
    V_VT(&directory) = VT_BSTR;
    const OwnedBstr where(folder);
    V_BSTR(&directory) = where.get();
    VARIANT operation;
    VariantInit(&operation);
    V_VT(&operation) = VT_BSTR;
    V_BSTR(&operation) = verb.get();
    VARIANT show;
    VariantInit(&show);
    V_VT(&show) = VT_I4;
    V_I4(&show) = SW_SHOWNORMAL;
    result = shell.get()->ShellExecute(file.get(), arguments, directory, operation, show);
  }
  if (SUCCEEDED(result)) return true;
  // The system's number for it, for the report.
  SetLastError(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                          : static_cast<DWORD>(result));
  return false;
}

}  // namespace updater
