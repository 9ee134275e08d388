// What updater-check and updater-pack do alike with their command lines: --help and -h print the
// usage, --version the version the update report carries, and the first wrong argument is named
// on standard error before the usage (exit code 2).
#ifndef CLI_TOOL_COMMAND_LINE_H_
#define CLI_TOOL_COMMAND_LINE_H_

#include <cstddef>
#include <string>

namespace updater {

// The exit code of a command line the tool cannot read.
constexpr int kBadArgumentsExitCode = 2;

// A tool's name and its usage, one line per element.
struct ToolUsage {
  const wchar_t* program;
  const wchar_t* const* lines;
  std::size_t count;
};

// Hands out a tool's arguments one at a time and keeps the first problem with them; once there
// is one, it hands out nothing more.
class ArgumentReader {
 public:
  ArgumentReader(int argc, const wchar_t* const* argv) : argc_(argc), argv_(argv) {}

  // The next argument (argv[0], the program's path, is never one); false at the end or once a
  // problem is kept. --help, -h and --version are taken here and never handed out.
  bool Next(std::wstring* argument);
  // True for an argument that looks like an option ("--" and more).
  static bool IsOption(const std::wstring& argument);
  // Reads the value of `option`, the argument just handed out, into `*value`: `what` names it
  // in the problem kept when it is missing or empty; `*given` counts a second use as a problem.
  bool Value(const std::wstring& option, const wchar_t* what, bool* given, std::wstring* value);
  // Keeps a problem, a phrase naming what is wrong; the first one kept stays. Returns false.
  bool Refuse(const std::wstring& problem);
  // Keeps the problem of an option no tool knows or an argument beyond those it takes.
  bool RefuseArgument(const std::wstring& argument);

  bool help() const { return help_; }
  bool version() const { return version_; }
  const std::wstring& problem() const { return problem_; }

 private:
  int argc_;
  const wchar_t* const* argv_;
  int next_ = 1;
  bool help_ = false;
  bool version_ = false;
  std::wstring problem_;
};

// The run's end when the command line decides it, with `*exitCode` set: a problem (its line and
// the usage on standard error, 2), --help (the usage on standard output, 0) or --version (the
// tool's name and version on standard output, 0). False when the tool goes on to work.
bool ArgumentsEndRun(const ArgumentReader& reader, const ToolUsage& usage, int* exitCode);

// "NAME VERSION": the version every program of this project carries, the update report's.
std::wstring VersionLine(const wchar_t* program);

}  // namespace updater

#endif  // CLI_TOOL_COMMAND_LINE_H_
