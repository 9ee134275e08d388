// Stands in for a host application that starts the updater through the host kit. Reads the
// request from a UTF-8 file of `key=value` lines, so that hostile paths reach it unaltered (on
// Linux bytes that are not UTF-8 too);
// prints its own process id, starts the updater, prints "started" (or "not started", exit 1),
// then lingers: `linger=input` until its standard input ends, `linger=N` for N ms.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "hostkit/start_updater.h"
#include "updater/platform.h"
#include "updater/support/utf8.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  std::map<std::string, std::wstring> fields;
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = SystemTextToWide(line.substr(equals + 1).c_str());
    }
  }

  updater::UpdateRequest request;
  request.updater = fields["updater"];
  if (fields.count("host_id") != 0) {
    request.hostProcessId = static_cast<std::uint32_t>(std::stoul(fields["host_id"]));
  }
  request.program = fields["program"];
  request.newVersionFile = fields["new_version_file"];
  request.package = fields["package"];
  request.unpack = fields["unpack"] == L"1";
  request.console = fields["console"] == L"visible" ? updater::UpdaterConsole::kVisible
                                                    : updater::UpdaterConsole::kHidden;
  request.elevated = fields["elevated"] == L"1";
  request.outputFile = fields["output"];

  std::printf("%lu\n", static_cast<unsigned long>(updater::CallingProcessId()));
  std::fflush(stdout);
  const bool started = updater::StartUpdater(request);
  std::printf(started ? "started\n" : "not started\n");
  std::fflush(stdout);

  if (fields["linger"] == L"input") {
    while (std::getchar() != EOF) {
    }
  } else if (!fields["linger"].empty()) {
    PauseMilliseconds(static_cast<unsigned>(std::stoul(fields["linger"])));
  }
  return started ? 0 : 1;
}
