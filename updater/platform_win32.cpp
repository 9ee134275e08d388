// Windows side of the platform seam.
#include "updater/platform.h"

// windows.h must come first: shellapi.h relies on its definitions.
#include <windows.h>

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "os/native_handle_win32.h"
#include "os/system_error.h"

const wchar_t kPlatformName[] = L"win32";
const wchar_t kProgramSuffix[] = L".exe";
const wchar_t kPathSeparator = L'\\';
const std::size_t kPathCapacity = MAX_PATH;

using updater::AsHandle;
using updater::AsValue;

bool WaitForProcessEnd(std::uint32_t id) {
  NativeHandle process(AsValue(OpenProcess(SYNCHRONIZE, FALSE, id)));
  if (!process.valid()) return false;
  // A wait that fails or ends early counts as the end of the process.
  (void)WaitForSingleObjectEx(AsHandle(process), INFINITE, TRUE);
  return true;
}

void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

bool MoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 1;
}

bool RemoveFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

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

PathKind QueryPathKind(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kOther;
}

bool CreateSingleFolder(const wchar_t* path) { return CreateDirectoryW(path, nullptr) != 0; }

std::wstring FullPath(const wchar_t* path) {
  if (path == nullptr || path[0] == L'\0') return std::wstring();
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(path, MAX_PATH, buffer, nullptr);
  // A path that does not fit comes back as the size it would need.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(buffer, length);
}

NativeHandle OpenFileForReading(const wchar_t* path) {
  NativeHandle file(AsValue(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)));
  // A device name (CON, a serial port) or a pipe in a file's place is no file to read.
  if (file.valid() && GetFileType(AsHandle(file)) != FILE_TYPE_DISK) {
    file.reset();
    SetLastError(ERROR_CANT_ACCESS_FILE);
  }
  return file;
}

SystemError LastSystemError() {
  SystemError error;
  const DWORD code = GetLastError();
  error.code = static_cast<std::uint32_t>(code);
  const std::string text = updater::SystemErrorText(static_cast<int>(code));
  error.message = DecodeUtf8(text.data(), text.size());
  return error;
}

NativeHandle CreateNewFile(const wchar_t* path) {
  return NativeHandle(AsValue(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

NativeHandle OpenFileForReplacing(const wchar_t* path) {
  return NativeHandle(AsValue(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

NativeHandle CreateFileForWriting(const wchar_t* path) {
  return NativeHandle(AsValue(
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

NativeHandle CreateNewFileForCopy(const wchar_t* path) {
  // Shared for deletion only, so that it can be renamed into place while it stays open.
  return NativeHandle(AsValue(CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool TakePermissionsOf(const wchar_t* /*replaced*/, const NativeHandle& /*file*/) {
  // A moved file keeps its security descriptor, and the copy was made in the destination's
  // folder: it has that folder's already.
  return true;
}

bool SizeOfFile(const NativeHandle& file, std::uint64_t* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(AsHandle(file), &value)) return false;
  *size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool FreeSpaceIn(const wchar_t* folder, std::uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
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

LesserCaller FindLesserCaller() {
  // The desktop's user is the caller; who that is, only the shell knows.
  LesserCaller caller;
  caller.lesser = RunningElevated();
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

const wchar_t kRunLockName[] = L".updater-run.lock";

NativeHandle HoldRunLock(const std::wstring& folder) {
  // Shared with nobody and gone once closed, also when the run is killed.
  const std::wstring path = folder + L"\\" + kRunLockName;
  return NativeHandle(AsValue(CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
}

bool RemoveFileNotHeld(const std::wstring& path) {
  // A run holds its temporary files open without shared deletion: the deletion fails.
  return DeleteFileW(path.c_str()) != 0;
}

bool RenameOpenedFile(const NativeHandle& file, const std::wstring& /*from*/,
                      const std::wstring& to) {
  // Renamed through the handle, so that a later removal through it finds the file by its new
  // name.
  const std::size_t nameBytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, to.data(), nameBytes);
  return SetFileInformationByHandle(AsHandle(file), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

bool RemoveOpenedFile(const NativeHandle& file, const std::wstring& /*path*/) {
  // Marked through the handle, so it is this file whatever its name is now.
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &disposition,
                                    sizeof(disposition)) != 0;
}

bool ReadFromFile(const NativeHandle& file, void* buffer, std::size_t size, std::size_t* count) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) return false;
  *count = got;
  return true;
}

bool WriteToFile(const NativeHandle& file, const void* data, std::size_t size) {
  DWORD written = 0;
  return WriteFile(AsHandle(file), data, static_cast<DWORD>(size), &written, nullptr) != 0 &&
         written == size;
}

bool SeekFile(const NativeHandle& file, std::int64_t offset, SeekOrigin origin,
              std::int64_t* position) {
  const DWORD method = origin == SeekOrigin::kBegin
                           ? FILE_BEGIN
                           : (origin == SeekOrigin::kCurrent ? FILE_CURRENT : FILE_END);
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!SetFilePointerEx(AsHandle(file), distance, &result, method)) return false;
  *position = result.QuadPart;
  return true;
}

bool StampFileTime(const wchar_t* path, const LocalMoment& moment) {
  NativeHandle file(AsValue(
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  if (!file.valid()) return false;
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  if (!GetFileTime(AsHandle(file), &created, &accessed, &written)) return false;

  SYSTEMTIME local;
  ZeroMemory(&local, sizeof(local));
  local.wYear = static_cast<WORD>(moment.year);
  local.wMonth = static_cast<WORD>(moment.month);
  local.wDay = static_cast<WORD>(moment.day);
  local.wHour = static_cast<WORD>(moment.hour);
  local.wMinute = static_cast<WORD>(moment.minute);
  local.wSecond = static_cast<WORD>(moment.second);
  FILETIME localTime;
  FILETIME utc;
  // LocalFileTimeToFileTime applies the offset in force now, whatever the date.
  if (!SystemTimeToFileTime(&local, &localTime) || !LocalFileTimeToFileTime(&localTime, &utc)) {
    return false;
  }
  return SetFileTime(AsHandle(file), &utc, &accessed, &utc) != 0;
}

bool LocalUtcOffsetNow(int* minutes) {
  // The same conversion StampFileTime makes, so that the offset named is the one applied.
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  FILETIME local;
  if (!FileTimeToLocalFileTime(&utc, &local)) return false;
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  constexpr std::int64_t kTicksPerMinute = 600000000;
  // Rounded to whole minutes: the two readings of the clock may straddle a tick.
  const std::int64_t difference = ticks(local) - ticks(utc);
  *minutes = static_cast<int>((difference + (difference >= 0 ? 1 : -1) * kTicksPerMinute / 2) /
                              kTicksPerMinute);
  return true;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool NameAllowed(const std::wstring& name) {
  // NTFS counts UTF-16 units. (Wine on a Linux file system counts UTF-8 bytes instead, so there a
  // long name of non-ASCII characters may still fail when its file is created.)
  constexpr std::size_t kLongestName = 255;
  if (name.size() > kLongestName) return false;
  // ':' too: NTFS reads "app.exe:x" as a stream of app.exe, "app.exe::$DATA" as app.exe itself.
  for (const wchar_t c : name) {
    if (c < L' ' || std::wcschr(L"<>:\"|?*", c) != nullptr) return false;
  }
  // A device name opens the device in any folder, with any extension: "con", "NUL .txt".
  std::wstring stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static const wchar_t* const kDevices[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2",
                                            L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8",
                                            L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5",
                                            L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
  for (const wchar_t* device : kDevices) {
    if (SamePath(stem, device)) return false;
  }
  return true;
}

bool CopyFilePermissions(const wchar_t* /*from*/, const wchar_t* /*to*/) { return true; }

std::string EncodeUtf8(const wchar_t* text, std::size_t length) {
  if (text == nullptr || length == 0) return std::string();
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &bytes[0], needed, nullptr,
                          nullptr) != needed) {
    return std::string();
  }
  return bytes;
}

std::wstring DecodeUtf8(const char* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return std::wstring();
  const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), &text[0], needed) !=
      needed) {
    return std::wstring();
  }
  return text;
}

std::wstring DecodeSystemText(const char* bytes, std::size_t length) {
  return DecodeUtf8(bytes, length);
}

namespace {

// Writes one whole line to a standard stream; failures go unnoticed.
void WriteLineTo(DWORD stream, const std::wstring& line) {
  const HANDLE output = GetStdHandle(stream);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(output, &mode)) {
    // A console shows every character when given UTF-16 directly.
    const std::wstring text = line + L"\r\n";
    (void)WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written,
                        nullptr);  // unnoticed by design
    return;
  }
  // Files and pipes get UTF-8, whatever the code page.
  std::string bytes = EncodeUtf8(line.data(), line.size());
  bytes.append("\r\n");
  const char* next = bytes.data();
  DWORD left = static_cast<DWORD>(bytes.size());
  while (left > 0 && WriteFile(output, next, left, &written, nullptr) && written > 0) {
    next += written;
    left -= written;
  }
}

}  // namespace

void WriteConsoleLine(const std::wstring& line) { WriteLineTo(STD_OUTPUT_HANDLE, line); }

void WriteErrorLine(const std::wstring& line) { WriteLineTo(STD_ERROR_HANDLE, line); }

const bool kFilesHaveUnixModes = false;

bool ReadFileMode(const NativeHandle& /*file*/, std::uint32_t* /*bits*/) { return false; }

bool WriteFileMode(const NativeHandle& /*file*/, std::uint32_t /*bits*/) { return true; }
