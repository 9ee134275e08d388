// A changed file's entry in a package made with --delta: a patch against the installed
// release's file when ChooseDelta says so, otherwise the file whole.
#ifndef PACK_DELTA_ENTRY_H_
#define PACK_DELTA_ENTRY_H_

#include <cstdint>
#include <string>

#include "core/os/system_error.h"
#include "core/release/file_sha256.h"
#include "pack/release_plan.h"
#include "pack/zip_writer.h"

namespace updater {

// What the release record says of a file shipped as a patch.
struct PatchedFile {
  bool patched = false;
  std::uint64_t base_size = 0;
  Sha256Bytes base_sha256{};
  std::uint64_t patch_bytes = 0;  // the patch stream's length
};

// Adds the changed `file` of the release at `release` to `writer`, under the file's own name:
// the patch against `installed` (the installed release's file) when it is at most `ratio` of
// the file deflated, else the file whole as AddFile adds it. `*patched` says which, for the
// record. False when a file cannot be read (`*error` says why) or the entry cannot be written
// (the writer's error says why).
bool AddChangedFile(ZipWriter& writer, const ReleaseFile& file, const std::wstring& release,
                    const std::wstring& installed, double ratio, PatchedFile* patched,
                    SystemError* error);

}  // namespace updater

#endif  // PACK_DELTA_ENTRY_H_
