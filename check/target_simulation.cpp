#include "check/target_simulation.h"

#include <utility>

#include "updater/extraction/entry_path.h"

namespace {

// Counts the data instead of writing it; the system refuses nothing here.
class CountingWriter final : public FileWriter {
 public:
  bool Open() override {
    opened_ = true;
    return true;
  }
  bool Write(const char* /*bytes*/, std::size_t size) override {
    written_ += size;
    return true;
  }
  bool Commit() override { return true; }
  void Discard() override {}
};

}  // namespace

TargetSimulation::TargetSimulation(
    std::wstring root, std::wstring program,
    std::function<PathKind(const std::wstring&, std::wstring*)> before)
    : root_(WithoutTrailingSeparator(std::move(root))),
      program_(std::move(program)),
      before_(std::move(before)) {}

bool TargetSimulation::Prepare(SystemError* /*error*/) {
  std::wstring spelling;
  return !root_.empty() && before_(root_, &spelling) != PathKind::kOther;
}

PathKind TargetSimulation::KindAt(const std::wstring& path, std::wstring* spelling) {
  *spelling = path;
  return before_(path, spelling);
}

bool TargetSimulation::CreateFolder(const std::wstring& /*path*/, SystemError* /*error*/) {
  return true;
}

std::unique_ptr<FileWriter> TargetSimulation::WriteFile(const std::wstring& /*path*/,
                                                        bool /*exists*/) {
  return std::make_unique<CountingWriter>();
}

bool TargetSimulation::Stamp(const std::wstring& /*path*/, DosDateTime dosDate) {
  LocalMoment moment;
  return DecodeDosDateTime(dosDate, &moment);
}
