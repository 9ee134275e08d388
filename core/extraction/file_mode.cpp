#include "core/extraction/file_mode.h"

namespace updater {

namespace {

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegularFile = 0100000;
constexpr std::uint32_t kPermissionMask = 07777;
constexpr std::uint32_t kReadBits = 0444;
constexpr std::uint32_t kExecuteBits = 0111;
constexpr std::uint32_t kKeptFromBase = 0644;

}  // namespace

UnixMode EntryUnixMode(std::uint32_t versionMadeBy, std::uint32_t externalAttributes) {
  UnixMode mode;
  const std::uint32_t high = externalAttributes >> 16;
  const std::uint32_t type = high & kTypeMask;
  // A link's or a folder's mode says nothing of the file the updater writes; a zero high half
  // is no mode at all.
  if (versionMadeBy >> 8 != kMadeByUnix || high == 0 || (type != 0 && type != kRegularFile)) {
    return mode;
  }
  mode.present = true;
  mode.bits = high & kPermissionMask;
  return mode;
}

std::uint32_t ModeFromEntry(std::uint32_t base, std::uint32_t entry) {
  // Execute bits sit two places below the read bits of the same class.
  const std::uint32_t mayRead = (base & kReadBits) >> 2;
  return (base & kKeptFromBase) | (entry & kExecuteBits & mayRead);
}

std::wstring ModeText(std::uint32_t bits) {
  std::wstring text(4, L'0');
  for (std::size_t i = text.size(); i-- > 0; bits >>= 3) {
    text[i] = static_cast<wchar_t>(L'0' + (bits & 07));
  }
  return text;
}

UnixMode ModeAfterEntry(UnixMode base, UnixMode entry) {
  if (base.present && entry.present) base.bits = ModeFromEntry(base.bits, entry.bits);
  return base;
}

bool GiveEntryMode(const NativeHandle& file, UnixMode entry, bool replaces, bool unnamed,
                   bool runnable, UnixMode* mode, UnixMode* replaced) {
  if (!kFilesHaveUnixModes) return true;
  UnixMode base;
  base.present = true;
  base.bits = kOrdinaryFileMode;
  if (replaces && !ReadFileMode(file, &base.bits)) return false;
  UnixMode given = ModeAfterEntry(base, entry);
  if (runnable) given.bits |= 0100 | ((given.bits & kReadBits) >> 2);
  std::uint32_t has = base.bits;
  // Reading the mode costs less than setting it, and setting the mode it has changes nothing.
  if (unnamed && !ReadFileMode(file, &has)) return false;
  if (given.bits != has && !WriteFileMode(file, given.bits)) return false;
  *mode = given;
  if (replaces) *replaced = base;
  return true;
}

}  // namespace updater
