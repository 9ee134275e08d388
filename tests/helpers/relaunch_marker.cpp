// Stands in for the relaunched application: writes its working folder (UTF-8) and its argument
// count into the file named by UPDATER_TEST_MARKER.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char**) {
  const char* marker = std::getenv("UPDATER_TEST_MARKER");
  if (marker == nullptr) return 2;
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).u8string();
  const std::string partial = std::string(marker) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << folder << "\n" << (argc - 1) << "\n";
  }
  // Appears whole or not at all.
  std::filesystem::rename(partial, marker, error);
  return error ? 1 : 0;
}
