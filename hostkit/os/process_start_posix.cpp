#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/native_handle.h"
#include "os/process_start.h"

extern char** environ;

namespace updater {
namespace {

// Owns one posix_spawn object (a file-action list or an attribute set) from its init on.
template <typename Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnObject {
 public:
  SpawnObject() : ready_(Init(&object_) == 0) {}
  ~SpawnObject() {
    if (ready_) (void)Destroy(&object_);  // cannot fail for an initialized object
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  bool ready() const { return ready_; }
  Object* get() { return &object_; }

 private:
  Object object_;
  bool ready_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Keeps the first error number of a series of calls that return one.
class FirstError {
 public:
  void operator<<(int error) {
    if (error_ == 0) error_ = error;
  }
  int get() const { return error_; }

 private:
  int error_ = 0;
};

}  // namespace

bool StartDetached(const ProcessStart& start, StartStep* failed, int* error) {
  *failed = StartStep::kOutputFile;
  // Opened here, not by the child: a file that cannot be made is then told from a program that
  // cannot be started.
  NativeHandle output;
  if (!start.outputFile.empty()) {
    output.reset(open(start.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!output.valid()) {
      *error = errno;
      return false;
    }
  }
  *failed = StartStep::kProgram;

  std::vector<std::string> words = {start.program};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ready() || !attributes.ready()) {
    *error = ENOMEM;
    return false;
  }
  // Our streams stay ours: a caller reading the host's output to its end must not wait for the
  // started program too.
  FirstError prepared;
  posix_spawn_file_actions_t* const act = actions.get();
  prepared << posix_spawn_file_actions_addopen(act, 0, "/dev/null", O_RDONLY, 0);
  if (output.valid()) {
    const int fd = static_cast<int>(output.get());
    prepared << posix_spawn_file_actions_adddup2(act, fd, 1);
    prepared << posix_spawn_file_actions_adddup2(act, fd, 2);
  } else {
    prepared << posix_spawn_file_actions_addopen(act, 1, "/dev/null", O_WRONLY, 0);
    prepared << posix_spawn_file_actions_adddup2(act, 1, 2);
  }
  prepared << posix_spawn_file_actions_addclosefrom_np(act, 3);
  if (!start.folder.empty()) {
    prepared << posix_spawn_file_actions_addchdir_np(act, start.folder.c_str());
  }
  // A new session: the terminal's hang-up and the caller's process group do not reach it. A
  // caller's blocked or ignored signals are its own business, not the started program's.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  prepared << posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  prepared << posix_spawnattr_setsigmask(attributes.get(), &none);
  prepared << posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (prepared.get() != 0) {
    *error = prepared.get();
    return false;
  }

  pid_t child = 0;
  const int spawned = (start.searchPath ? posix_spawnp : posix_spawn)(
      &child, argv[0], act, attributes.get(), argv.data(), environ);
  *error = spawned;
  return spawned == 0;
}

std::uint32_t CallingProcessId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace updater
