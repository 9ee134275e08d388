#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostkit/process_start.h"
#include "hostkit/utf8_bytes.h"

extern char** environ;

namespace updater {
namespace {

// Owns a posix_spawn file-action list.
class FileActions {
 public:
  FileActions() : ready_(posix_spawn_file_actions_init(&actions_) == 0) {}
  ~FileActions() {
    if (ready_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool ready() const { return ready_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ready_;
};

// Owns a posix_spawn attribute set.
class SpawnAttributes {
 public:
  SpawnAttributes() : ready_(posix_spawnattr_init(&attributes_) == 0) {}
  ~SpawnAttributes() {
    if (ready_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ready() const { return ready_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ready_;
};

}  // namespace

const wchar_t kFolderSeparators[] = L"/";

std::uint32_t CallingProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool StartDetached(const LaunchPlan& plan) {
  std::vector<std::string> words;
  words.reserve(plan.arguments.size() + 1);
  words.push_back(WideToUtf8Bytes(plan.program));
  for (const std::wstring& argument : plan.arguments) words.push_back(WideToUtf8Bytes(argument));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ready() || !attributes.ready()) return false;
  // Our streams stay ours: a caller reading the host's output to its end must not wait for the
  // updater too. A failing action fails the spawn, so every result is checked once, below.
  const std::string output =
      plan.outputFile.empty() ? std::string("/dev/null") : WideToUtf8Bytes(plan.outputFile);
  const int output_flags = O_WRONLY | (plan.outputFile.empty() ? 0 : O_CREAT | O_TRUNC);
  bool prepared =
      posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
      posix_spawn_file_actions_addopen(actions.get(), 1, output.c_str(), output_flags, 0666) == 0 &&
      posix_spawn_file_actions_adddup2(actions.get(), 1, 2) == 0 &&
      posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) == 0;
  if (prepared && !plan.folder.empty()) {
    // The updater's own folder, as on Windows: relative paths then mean the same on both.
    prepared = posix_spawn_file_actions_addchdir_np(actions.get(),
                                                    WideToUtf8Bytes(plan.folder).c_str()) == 0;
  }
  // A new session: the terminal's hang-up and the host's process group do not reach it.
  prepared = prepared && posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID) == 0;
  if (!prepared) return false;

  pid_t child = 0;
  return posix_spawn(&child, argv[0], actions.get(), attributes.get(), argv.data(), environ) == 0;
}

}  // namespace updater
