/*
 * Reads both versions of a changed file into memory, lets ChooseDelta compare them, and adds one
 * entry to the package: the deflated patch or the whole file. What the release record needs about
 * a patch goes back through `patched`, which is reset first so that nothing remains from an
 * earlier file.
 */
#include "pack/delta_entry.h"

#include <vector>

#include "core/delta/patch_format.h"
#include "core/os/files.h"
#include "pack/delta_choice.h"

namespace updater {

namespace {

bool ReadWholeFile(const std::wstring& path, std::string* bytes, SystemError* error) {
  NativeHandle file = OpenFileForReading(path.c_str());
  std::uint64_t size = 0;
  if (!file.valid() || !SizeOfFile(file, &size)) {
    *error = LastSystemError();
    return false;
  }
  bytes->clear();
  // The size is just a reservation; the loop below reads until a read returns no bytes, so the
  // content does not depend on it.
  bytes->reserve(static_cast<std::size_t>(size));
  std::vector<char> chunk(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (!ReadFromFile(file, chunk.data(), chunk.size(), &got)) {
      *error = LastSystemError();
      return false;
    }
    if (got == 0) return true;
    bytes->append(chunk.data(), got);
  }
}

}  // namespace

bool AddChangedFile(ZipWriter& writer, const ReleaseFile& file, const std::wstring& release,
                    const std::wstring& installed, double ratio, PatchedFile* patched,
                    SystemError* error) {
  *patched = PatchedFile();
  std::string base;
  std::string result;
  if (!ReadWholeFile(installed, &base, error) || !ReadWholeFile(release, &result, error)) {
    return false;
  }
  DeltaChoice choice = ChooseDelta(base, result, ratio);
  // The updater takes no longer patch: the file travels whole instead.
  if (!choice.patched || choice.patch.size() > MaxPatchBytes(result.size())) {
    // AddFile gets the path, not the bytes in `result`. `*patched` keeps its defaults here, which
    // marks the file as whole.
    return writer.AddFile(file.name, release, result.size(), file.dosDate, file.mode, {});
  }
  // Filled in before the entry is written, so these fields mean something to the caller only when
  // AddPatch succeeds.
  patched->patched = true;
  patched->base_size = choice.base_size;
  patched->base_sha256 = choice.base_sha256;
  patched->patch_bytes = choice.patch.size();
  return writer.AddPatch(file.name, choice.entry, file.dosDate, file.mode);
}

}  // namespace updater
