// windows.h must come first: shellapi.h relies on its definitions.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "hostkit/command_line.h"
#include "hostkit/process_start.h"

namespace updater {
namespace {

// Owns one kernel handle and closes it when dropped.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE value) : value_(value) {}
  ~OwnedHandle() {
    if (valid()) (void)CloseHandle(value_);  // nothing to do about a failed close
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  bool valid() const { return value_ != nullptr && value_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return value_; }

 private:
  HANDLE value_;
};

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

const wchar_t* FolderOrNull(const LaunchPlan& plan) {
  return plan.folder.empty() ? nullptr : plan.folder.c_str();
}

// Whether CreateProcessW succeeded; its handles are dropped at once, the updater runs on its own.
bool Started(BOOL created, const PROCESS_INFORMATION& process) {
  if (!created) return false;
  const OwnedHandle thread(process.hThread);
  const OwnedHandle child(process.hProcess);
  return true;
}

bool StartElevated(const LaunchPlan& plan) {
  // The shell cannot hand a file to an elevated process as its output.
  if (!plan.outputFile.empty()) return false;
  const std::wstring parameters = JoinArguments(plan.arguments);
  SHELLEXECUTEINFOW request;
  ZeroMemory(&request, sizeof(request));
  request.cbSize = sizeof(request);
  // Failures come back as false, not as a message box of the shell.
  request.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = L"runas";
  request.lpFile = plan.program.c_str();
  request.lpParameters = parameters.c_str();
  request.lpDirectory = FolderOrNull(plan);
  request.nShow = plan.console == UpdaterConsole::kHidden ? SW_HIDE : SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) return false;
  const OwnedHandle child(request.hProcess);
  return true;
}

}  // namespace

const wchar_t kFolderSeparators[] = L"\\/";

std::uint32_t CallingProcessId() { return GetCurrentProcessId(); }

bool StartDetached(const LaunchPlan& plan) {
  if (plan.elevated) return StartElevated(plan);
  std::wstring command = BuildCommandLine(plan.program, plan.arguments);
  // A console of its own, shown or not, so that it never writes into the host's console.
  const DWORD console =
      plan.console == UpdaterConsole::kHidden ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE;
  PROCESS_INFORMATION process = {};

  if (plan.outputFile.empty()) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (plan.console == UpdaterConsole::kHidden) {
      // No standard handles at all: left unset, a hidden console's child may get copies of
      // ours (Wine does so), and a caller reading our output to its end would wait for it.
      // A visible console gives it that console's own.
      startup.dwFlags = STARTF_USESTDHANDLES;
    }
    return Started(CreateProcessW(plan.program.c_str(), command.data(), nullptr, nullptr, FALSE,
                                  console, nullptr, FolderOrNull(plan), &startup, &process),
                   process);
  }

  SECURITY_ATTRIBUTES inheritable = {};
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;
  OwnedHandle output(CreateFileW(plan.outputFile.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output.valid()) return false;
  // Inheritance on, but limited to this one file: no other handle of the host goes along.
  HANDLE passed = output.get();
  const InheritanceList only(&passed);
  if (only.get() == nullptr) return false;
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = passed;
  startup.StartupInfo.hStdError = passed;
  startup.lpAttributeList = only.get();
  return Started(CreateProcessW(plan.program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                console | EXTENDED_STARTUPINFO_PRESENT, nullptr, FolderOrNull(plan),
                                &startup.StartupInfo, &process),
                 process);
}

}  // namespace updater
