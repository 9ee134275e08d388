/*
 * Holds the decoded arguments only while `run` executes, so `run` must not keep the pointers.
 */
#include "core/support/wide_arguments.h"

#include <string>
#include <vector>

#include "core/support/utf8.h"

namespace updater {

int RunWithWideArguments(int argc, char** argv, int (*run)(int, const wchar_t* const*)) {
  std::vector<std::wstring> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(SystemTextToWide(argv[i]));
  std::vector<const wchar_t*> pointers;
  pointers.reserve(arguments.size());
  // Taken once `arguments` is full, since its growth could invalidate them.
  for (const std::wstring& argument : arguments) pointers.push_back(argument.c_str());
  // Unlike `argv`, the array has no closing null: `run` must count by `argc`.
  return run(argc, pointers.data());
}

}  // namespace updater
