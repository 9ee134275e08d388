// Stands in for the relaunched application: writes its working folder (UTF-8), its argument
// count and the UPDATER_REPORT it inherited ("UPDATER_REPORT=value", or "no UPDATER_REPORT")
// into the file named by UPDATER_TEST_MARKER. When UPDATER_TEST_READ names a file, a copy of it
// as the program found it at its start is left beside the marker (marker + ".read") first. When
// UPDATER_TEST_RELEASE names a file, it then keeps running until that file exists (a minute at
// most).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char**) {
  const char* marker = std::getenv("UPDATER_TEST_MARKER");
  if (marker == nullptr) return 2;
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).u8string();
  const char* read = std::getenv("UPDATER_TEST_READ");
  if (read != nullptr) {
    std::ifstream in(read, std::ios::binary);
    std::ofstream copy(std::string(marker) + ".read", std::ios::binary | std::ios::trunc);
    if (in) copy << in.rdbuf();
  }
  const char* report = std::getenv("UPDATER_REPORT");
  const std::string partial = std::string(marker) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << folder << "\n"
        << (argc - 1) << "\n"
        << (report == nullptr ? std::string("no UPDATER_REPORT")
                              : "UPDATER_REPORT=" + std::string(report))
        << "\n";
  }
  // Appears whole or not at all.
  std::filesystem::rename(partial, marker, error);
  if (error) return 1;
  const char* release = std::getenv("UPDATER_TEST_RELEASE");
  for (int waited = 0; release != nullptr && waited < 60000; waited += 50) {
    if (std::filesystem::exists(release, error)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
