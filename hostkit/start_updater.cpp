#include "hostkit/start_updater.h"

#include <system_error>

#include "hostkit/updater_arguments.h"

#include "launch_plan.h"
#include "os/process_start.h"
#include "os/system_error.h"

namespace updater {
namespace {

// Windows cannot rename over a running program: an updater that replaces itself moves its own
// file aside to "<name>.old" and renames the new copy into place. A run cut off between the two
// leaves no file under the name, and the working one set aside: it goes back.
void RecoverSetAsideUpdater(const std::filesystem::path& updater) {
  std::error_code error;
  if (std::filesystem::exists(updater, error) || error) return;
  std::filesystem::path aside = updater;
  aside += kSetAsideSuffix;
  if (!std::filesystem::is_regular_file(aside, error)) return;
  std::filesystem::rename(aside, updater, error);  // failing that, the start says not found
}

}  // namespace

StartResult StartUpdater(const UpdateRequest& request) {
  StartResult result;
  if (request.updater.empty()) {
    result.outcome = StartOutcome::kNoUpdaterGiven;
    return result;
  }
  // Refused everywhere, so that a host tried on Linux does not meet it first on Windows.
  if (request.elevated && !request.outputFile.empty()) {
    result.outcome = StartOutcome::kElevatedWithOutputFile;
    return result;
  }
  std::filesystem::path workingFolder;
  if (NeedsWorkingFolder(request)) {
    std::error_code error;
    workingFolder = std::filesystem::current_path(error);
    if (error) {
      result.outcome = StartOutcome::kWorkingFolderUnreadable;
      result.systemError = error.value();
      result.systemMessage = error.message();
      return result;
    }
  }
  const ProcessStart start = PlanLaunch(request, workingFolder, CallingProcessId());
  RecoverSetAsideUpdater(start.program);
  StartStep failed = StartStep::kProgram;
  int error = 0;
  if (StartDetached(start, &failed, &error)) return result;
  result.outcome = failed == StartStep::kOutputFile ? StartOutcome::kOutputFileFailed
                   : MeansNotFound(error)           ? StartOutcome::kUpdaterNotFound
                                                    : StartOutcome::kRefused;
  result.systemError = error;
  result.systemMessage = SystemErrorText(error);
  return result;
}

std::string DescribeStart(const StartResult& result) {
  std::string text;
  switch (result.outcome) {
    case StartOutcome::kStarted:
      text = "the updater runs";
      break;
    case StartOutcome::kNoUpdaterGiven:
      text = "no updater program was named";
      break;
    case StartOutcome::kElevatedWithOutputFile:
      text = "an elevated updater cannot be given an output file";
      break;
    case StartOutcome::kWorkingFolderUnreadable:
      text = "a path is relative, and the working folder cannot be read";
      break;
    case StartOutcome::kOutputFileFailed:
      text = "the output file cannot be created";
      break;
    case StartOutcome::kUpdaterNotFound:
      text = "the updater program was not found";
      break;
    case StartOutcome::kRefused:
      text = "the system refused to start the updater";
      break;
  }
  if (result.systemError != 0) {
    text += " (error " + std::to_string(result.systemError);
    if (!result.systemMessage.empty()) text += ": " + result.systemMessage;
    text += ")";
  }
  return text;
}

}  // namespace updater
