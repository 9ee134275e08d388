// POSIX entry point: arguments arrive as bytes and are decoded once, here, without loss.
#include <string>
#include <vector>

#include "check/check_command.h"
#include "updater/support/utf8.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(SystemTextToWide(argv[i]));
  std::vector<const wchar_t*> pointers;
  pointers.reserve(arguments.size());
  for (const std::wstring& argument : arguments) pointers.push_back(argument.c_str());
  return RunCheck(argc, pointers.data());
}
