// What updater-pack tells: one line per file, the summary, the proof and the package, as lines
// for people or as one JSON document in the words of updater-check.
#ifndef PACK_PACK_REPORT_H_
#define PACK_PACK_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/os/system_error.h"
#include "pack/package_proof.h"
#include "pack/release_plan.h"

namespace updater {

struct PackReport {
  ReleasePlan plan;
  PackageProof proof;
  std::wstring package;  // full path of the package asked for
  bool written = false;  // the package is in place
  std::uint64_t size = 0;
  std::wstring sha256;
  // Why the tool could not work (exit 2): what failed, on which path, the system's account.
  std::wstring problem;  // the code of what went wrong; empty when nothing did
  std::wstring failure;  // the same for people
  std::wstring failurePath;
  SystemError error;
  int exitCode = 0;
};

struct PackSummary {
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t same = 0;
  std::size_t removed = 0;
  std::uint64_t bytesPacked = 0;  // the files' own bytes, before compression
};

PackSummary SummarizePack(const ReleasePlan& plan);

std::vector<std::wstring> PackAsText(const PackReport& report);
std::wstring PackAsJson(const PackReport& report, const wchar_t* platform);

}  // namespace updater

#endif  // PACK_PACK_REPORT_H_
