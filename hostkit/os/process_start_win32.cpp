// windows.h must come first: shellapi.h relies on its definitions.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "os/command_line.h"
#include "os/native_handle_win32.h"
#include "os/process_start.h"

namespace updater {
namespace {

// Owns a process-thread attribute list that names the only handles a child may inherit.
class InheritanceList {
 public:
  explicit InheritanceList(HANDLE* handle) {
    SIZE_T size = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);  // only asks for the size
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle,
                                   sizeof(*handle), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritanceList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritanceList(const InheritanceList&) = delete;
  InheritanceList& operator=(const InheritanceList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

const wchar_t* FolderOrNull(const ProcessStart& start) {
  return start.folder.empty() ? nullptr : start.folder.c_str();
}

// Whether a start succeeded, with its error otherwise; the handles CreateProcessW returns are
// dropped at once, the program runs on its own.
bool Started(BOOL created, const PROCESS_INFORMATION& process, int* error) {
  if (!created) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  const NativeHandle thread(AsValue(process.hThread));
  const NativeHandle child(AsValue(process.hProcess));
  *error = 0;
  return true;
}

bool StartElevated(const ProcessStart& start, StartStep* failed, int* error) {
  // The shell cannot hand a file to an elevated process as its output.
  if (!start.outputFile.empty()) {
    *failed = StartStep::kOutputFile;
    *error = ERROR_NOT_SUPPORTED;
    return false;
  }
  const std::wstring parameters = JoinArguments(start.arguments);
  SHELLEXECUTEINFOW request;
  ZeroMemory(&request, sizeof(request));
  request.cbSize = sizeof(request);
  // Failures come back as an error, not as a message box of the shell.
  request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = L"runas";
  request.lpFile = start.program.c_str();
  request.lpParameters = parameters.c_str();
  request.lpDirectory = FolderOrNull(start);
  request.nShow = start.visibleConsole ? SW_SHOWNORMAL : SW_HIDE;
  if (!ShellExecuteExW(&request)) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  const NativeHandle child(AsValue(request.hProcess));
  *error = 0;
  return true;
}

}  // namespace

bool StartDetached(const ProcessStart& start, StartStep* failed, int* error) {
  *failed = StartStep::kProgram;
  if (start.elevated) return StartElevated(start, failed, error);
  std::wstring command = BuildCommandLine(start.program, start.arguments);
  // Without a program name CreateProcessW looks the command's first word up as a command.
  const wchar_t* const program = start.searchPath ? nullptr : start.program.c_str();
  // A console of its own, shown or not, so that it never writes into the caller's console.
  const DWORD console = start.visibleConsole ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW;
  PROCESS_INFORMATION process = {};

  if (start.outputFile.empty()) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!start.visibleConsole) {
      // No standard handles at all: left unset, a hidden console's child may get copies of
      // ours (Wine does so), and a caller reading our output to its end would wait for it.
      // A visible console gives it that console's own.
      startup.dwFlags = STARTF_USESTDHANDLES;
    }
    return Started(CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, console,
                                  nullptr, FolderOrNull(start), &startup, &process),
                   process, error);
  }

  SECURITY_ATTRIBUTES inheritable = {};
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;
  const NativeHandle output(
      AsValue(CreateFileW(start.outputFile.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!output.valid()) {
    *failed = StartStep::kOutputFile;
    *error = static_cast<int>(GetLastError());
    return false;
  }
  // Inheritance on, but limited to this one file: no other handle of the caller goes along.
  HANDLE passed = AsHandle(output);
  const InheritanceList only(&passed);
  if (only.get() == nullptr) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = passed;
  startup.StartupInfo.hStdError = passed;
  startup.lpAttributeList = only.get();
  return Started(CreateProcessW(program, command.data(), nullptr, nullptr, TRUE,
                                console | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                FolderOrNull(start), &startup.StartupInfo, &process),
                 process, error);
}

std::uint32_t CallingProcessId() { return GetCurrentProcessId(); }

}  // namespace updater
