// Runs the package extraction with file calls that fail on purpose:
//   faulty_extract PACKAGE TARGET_FOLDER K KINDS [ALWAYS]
// KINDS and ALWAYS are comma lists of create, open, write, rename, remove, folder and stamp, or
// "all". The K-th call of the KINDS fails (none for K 0), and so does every call of the ALWAYS;
// a failed call leaves error 999, "injected fault". Prints "extracted" or "not extracted" (exit
// 0 or 1 to match), "calls: N" for the calls of the KINDS made, and for every entry a fault hit
// "fault: INDEX KIND[,KIND...] OUTCOME", where OUTCOME is "written", "written unstamped",
// "made" or "failed STEP CODE MESSAGE".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/extraction/file_operations.h"
#include "core/extraction/folder_target.h"
#include "core/extraction/package_walk.h"
#include "core/os/files.h"
#include "core/os/system_error.h"
#include "core/support/utf8.h"

// A test program of the project's own: every name it uses is the project's.
using namespace updater;

namespace {

enum Kind : unsigned {
  kCreate = 1u << 0,
  kOpen = 1u << 1,
  kWrite = 1u << 2,
  kRename = 1u << 3,
  kRemove = 1u << 4,
  kFolder = 1u << 5,
  kStamp = 1u << 6,
};

const struct {
  Kind kind;
  const char* name;
} kKindNames[] = {{kCreate, "create"}, {kOpen, "open"},     {kWrite, "write"}, {kRename, "rename"},
                  {kRemove, "remove"}, {kFolder, "folder"}, {kStamp, "stamp"}};

// The kinds a comma list names; false for a name it does not know.
bool ParseKinds(const std::string& list, unsigned* kinds) {
  *kinds = 0;
  if (list == "all") {
    for (const auto& known : kKindNames) *kinds |= known.kind;
    return true;
  }
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    start = end + 1;
    bool known = false;
    for (const auto& candidate : kKindNames) {
      if (name == candidate.name) {
        *kinds |= candidate.kind;
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

// The platform's calls, but for the ones chosen to fail.
class FaultyOperations final : public FileOperations {
 public:
  FaultyOperations(std::uint64_t failAt, unsigned counted, unsigned always)
      : failAt_(failAt), counted_(counted), always_(always) {}

  std::uint64_t calls() const { return calls_; }

  // The kinds injected since the last call, as a comma list; empty for none.
  std::string TakeInjected() {
    std::string list;
    for (const Kind kind : injected_) {
      for (const auto& known : kKindNames) {
        if (known.kind != kind) continue;
        if (!list.empty()) list += ",";
        list += known.name;
      }
    }
    injected_.clear();
    return list;
  }

  NativeHandle CreateNew(const std::wstring& path) override {
    if (Fails(kCreate)) return NativeHandle();
    return FileOperations::System().CreateNew(path);
  }
  NativeHandle CreateUnnamed(const std::wstring& folder, bool* unsupported) override {
    NativeHandle file = FileOperations::System().CreateUnnamed(folder, unsupported);
    // Where there are none, the named file made instead is the create counted.
    if (*unsupported || Fails(kCreate)) return NativeHandle();
    return file;
  }
  bool NameUnnamed(const NativeHandle& file, const std::wstring& path) override {
    return !Fails(kRename) && FileOperations::System().NameUnnamed(file, path);
  }
  NativeHandle OpenForReplacing(const std::wstring& path) override {
    if (Fails(kOpen)) return NativeHandle();
    return FileOperations::System().OpenForReplacing(path);
  }
  bool Write(const NativeHandle& file, const void* data, std::size_t size) override {
    return !Fails(kWrite) && FileOperations::System().Write(file, data, size);
  }
  bool Rename(const std::wstring& from, const std::wstring& to) override {
    return !Fails(kRename) && FileOperations::System().Rename(from, to);
  }
  bool Remove(const std::wstring& path) override {
    return !Fails(kRemove) && FileOperations::System().Remove(path);
  }
  bool MakeFolder(const std::wstring& path) override {
    return !Fails(kFolder) && FileOperations::System().MakeFolder(path);
  }
  bool Stamp(const NativeHandle& file, DosDateTime dosDate) override {
    return !Fails(kStamp) && FileOperations::System().Stamp(file, dosDate);
  }
  SystemError LastError() override {
    if (lastInjected_) return SystemError{999, L"injected fault"};
    return FileOperations::System().LastError();
  }

 private:
  // Counts the call and tells whether it is to fail.
  bool Fails(Kind kind) {
    bool fail = (always_ & kind) != 0;
    if ((counted_ & kind) != 0 && ++calls_ == failAt_) fail = true;
    lastInjected_ = fail;
    if (fail) injected_.push_back(kind);
    return fail;
  }

  std::uint64_t failAt_;
  unsigned counted_;
  unsigned always_;
  std::uint64_t calls_ = 0;
  bool lastInjected_ = false;
  std::vector<Kind> injected_;
};

const char* StepName(FailedStep step) {
  switch (step) {
    case FailedStep::kNone:
      return "none";
    case FailedStep::kCreate:
      return "create";
    case FailedStep::kWrite:
      return "write";
    case FailedStep::kReplace:
      return "replace";
    case FailedStep::kMakeFolder:
      return "folder";
  }
  return "?";
}

std::string OutcomeText(const EntryReport& report) {
  switch (report.outcome) {
    case EntryOutcome::kFileWritten:
      return report.stamped ? "written" : "written unstamped";
    case EntryOutcome::kFolderMade:
      return "made";
    case EntryOutcome::kFailed:
      return std::string("failed ") + StepName(report.failedStep) + " " +
             std::to_string(report.error.code) + " " + WideToUtf8(report.error.message.c_str());
    default:
      return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  unsigned counted = 0;
  unsigned always = 0;
  if (!ParseKinds(argv[4], &counted) || (argc == 6 && !ParseKinds(argv[5], &always))) return 2;
  FaultyOperations files(std::strtoull(argv[3], nullptr, 10), counted, always);
  FolderTarget target(Utf8ToWide(argv[2]), &files);
  std::string faults;
  const PackageOutcome outcome =
      WalkPackage(Utf8ToWide(argv[1]), &target, nullptr, [&](EntryReport&& report) {
        const std::string kinds = files.TakeInjected();
        if (kinds.empty()) return;
        faults += "fault: " + std::to_string(report.index) + " " + kinds + " " +
                  OutcomeText(report) + "\n";
      });
  const bool extracted = outcome.usable();
  std::printf(extracted ? "extracted\n" : "not extracted\n");
  std::printf("calls: %llu\n", static_cast<unsigned long long>(files.calls()));
  std::fputs(faults.c_str(), stdout);
  return extracted ? 0 : 1;
}
