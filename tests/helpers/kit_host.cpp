// Stands in for a host application that starts the updater through the host kit. Reads the
// request from a UTF-8 file of `key=value` lines, so that hostile paths reach it unaltered (on
// Linux bytes that are not UTF-8 too); prints its own process id, starts the updater, prints
// "started" (or "not started: " and why, exit 1), then lingers: `linger=input` until its
// standard input ends, `linger=N` for N ms.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "helpers/process_id.h"
#include "hostkit/start_updater.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // UTF-8 on Windows; on Linux the bytes as they are, whatever they hold.
  const auto path = [&fields](const char* key) { return std::filesystem::u8path(fields[key]); };

  updater::UpdateRequest request;
  request.updater = path("updater");
  if (fields.count("host_id") != 0) {
    request.hostProcessId = static_cast<std::uint32_t>(std::stoul(fields["host_id"]));
  }
  request.program = path("program");
  request.newVersionFile = path("new_version_file");
  request.package = path("package");
  request.unpack = fields["unpack"] == "1";
  request.console = fields["console"] == "visible" ? updater::UpdaterConsole::kVisible
                                                   : updater::UpdaterConsole::kHidden;
  request.elevated = fields["elevated"] == "1";
  request.outputFile = path("output");
  request.report = path("report");

  std::printf("%lu\n", CurrentProcessId());
  std::fflush(stdout);
  const updater::StartResult result = updater::StartUpdater(request);
  if (result.started()) {
    std::printf("started\n");
  } else {
    std::printf("not started: %s\n", updater::DescribeStart(result).c_str());
  }
  std::fflush(stdout);

  if (fields["linger"] == "input") {
    while (std::getchar() != EOF) {
    }
  } else if (!fields["linger"].empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(fields["linger"])));
  }
  return result.started() ? 0 : 1;
}
