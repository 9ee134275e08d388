#include "launch_plan.h"

#include <string>
#include <system_error>

#include "hostkit/updater_arguments.h"

namespace updater {
namespace {

// Text as the platform's paths hold it (digits and ASCII are the same in every system text).
NativeText Native(const char* text) { return std::filesystem::path(text).native(); }

bool IsSeparator(NativeText::value_type c) {
  return c == '/' || c == std::filesystem::path::preferred_separator;
}

// Names the same file whatever the working folder and the environment: a root directory, and
// on Windows a drive or a share before it ("\\server\share", which std::filesystem does not
// always count as a root name).
bool Absolute(const std::filesystem::path& path) {
  if (!path.has_root_directory()) return false;
  const NativeText& text = path.native();
  return path.has_root_name() ||
         (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) ||
         std::filesystem::path::preferred_separator == '/';
}

// Windows: the same drive letter, whatever its case.
bool SameDrive(const std::filesystem::path& a, const std::filesystem::path& b) {
  const NativeText x = a.root_name().native();
  const NativeText y = b.root_name().native();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto upper = [](auto c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (upper(x[i]) != upper(y[i])) return false;
  }
  return true;
}

// `path` as it names a file for the caller, made absolute: the updater may run elevated, and
// then it inherits neither the caller's working folder nor (on Windows) the working folders of
// its other drives, which the environment holds.
std::filesystem::path Anchored(const std::filesystem::path& path,
                               const std::filesystem::path& workingFolder) {
  if (path.empty() || Absolute(path)) return path;
  // Joined as text, without resolving anything: the path reaches the updater as the caller
  // wrote it, behind its working folder.
  if (!path.has_root_name() && !path.has_root_directory()) return workingFolder / path;
  // Windows alone has paths with only one of the two. "\App" lies on the working folder's
  // drive; "C:App" below the working folder of drive C, which is the caller's own one when it
  // is on C, and which the system keeps for the caller otherwise.
  if (!path.has_root_name()) return workingFolder.root_name() / path;
  if (SameDrive(path, workingFolder)) return workingFolder / path.relative_path();
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute;
}

}  // namespace

bool NeedsWorkingFolder(const UpdateRequest& request) {
  for (const std::filesystem::path* path :
       {&request.updater, &request.program, &request.newVersionFile, &request.package,
        &request.outputFile, &request.report}) {
    if (!path->empty() && !Absolute(*path)) return true;
  }
  return false;
}

ProcessStart PlanLaunch(const UpdateRequest& request, const std::filesystem::path& workingFolder,
                        std::uint32_t callerId) {
  ProcessStart start;
  const std::filesystem::path updater = Anchored(request.updater, workingFolder);
  start.program = updater.native();
  const std::uint32_t host = request.hostProcessId.value_or(callerId);
  // argv[0] is the updater's own path: the argument at position p is arguments[p - 1].
  const auto at = [&start](int position) -> NativeText& {
    if (start.arguments.size() < static_cast<std::size_t>(position)) {
      start.arguments.resize(static_cast<std::size_t>(position));
    }
    return start.arguments[static_cast<std::size_t>(position - 1)];
  };
  at(kHostIdPosition) = Native(std::to_string(host).c_str());
  at(kProgramPosition) = Anchored(request.program, workingFolder).native();
  at(kNewVersionPosition) = Anchored(request.newVersionFile, workingFolder).native();
  at(kPackagePosition) = Anchored(request.package, workingFolder).native();
  // The report is named on the command line, which reaches an elevated updater as it reaches
  // any other (the environment does not); its option comes after the unpack flag, so that
  // position is filled: "0" does not unpack.
  if (request.unpack || !request.report.empty()) {
    at(kUnpackPosition) = Native(request.unpack ? kUnpackFlag : kNoUnpackFlag);
  }
  if (!request.report.empty()) {
    at(kFirstOptionPosition) =
        Native(kReportOption) + Anchored(request.report, workingFolder).native();
  }
  start.folder = updater.parent_path().native();
  start.outputFile = Anchored(request.outputFile, workingFolder).native();
  start.visibleConsole = request.console == UpdaterConsole::kVisible;
  start.elevated = request.elevated;
  return start;
}

}  // namespace updater
