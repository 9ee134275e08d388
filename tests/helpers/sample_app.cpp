// The application that scripts/demo updates: says which version it is and where it runs, on its
// standard output and appended to sample-app.log in its working folder (a relaunched program's
// standard output leads nowhere). SAMPLE_APP_VERSION is given at compile time.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main() {
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).u8string();
  const std::string line =
      std::string("sample-app ") + SAMPLE_APP_VERSION + " running in " + folder + "\n";
  std::cout << line << std::flush;
  std::ofstream log("sample-app.log", std::ios::binary | std::ios::app);
  log << line;
  log.flush();
  return log ? 0 : 1;
}
