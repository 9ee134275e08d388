#include "core/path/path_index.h"

#include <utility>

#include "core/os/paths.h"

namespace updater {

namespace {

constexpr std::uint64_t kNumberBits = 0xFFFFFFFFu;

// Shared by every spelling SamePath may take as equal.
std::uint32_t HashOf(const std::wstring& path) {
  std::uint32_t hash = 2166136261u;
  for (const wchar_t c : path) {
    hash ^= static_cast<std::uint32_t>(SamePathUnit(c));
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::size_t PathIndex::SlotOf(const std::wstring& path, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    if (held == 0) return slot;
    if (static_cast<std::uint32_t>(held >> 32) == hash &&
        SamePath(PathAt(static_cast<std::size_t>((held & kNumberBits) - 1)), path)) {
      return slot;
    }
  }
}

std::size_t PathIndex::Find(const std::wstring& path) const {
  if (slots_.empty()) return kNone;
  const std::uint64_t held = slots_[SlotOf(path, HashOf(path))];
  return held == 0 ? kNone : static_cast<std::size_t>((held & kNumberBits) - 1);
}

std::size_t PathIndex::Add(const std::wstring& path) {
  if (starts_.size() >= kNumberBits - 1) return kNone;
  // At most half full, so that a probe meets an empty slot soon.
  if ((starts_.size() + 1) * 2 > slots_.size()) Grow();
  const std::uint32_t hash = HashOf(path);
  const std::size_t slot = SlotOf(path, hash);
  if (slots_[slot] != 0) return static_cast<std::size_t>((slots_[slot] & kNumberBits) - 1);
  const std::size_t number = starts_.size();
  starts_.push_back(units_.size());
  // Each path's first byte says whether the prefix was taken off it.
  const bool prefixed = !prefix_.empty() && path.compare(0, prefix_.size(), prefix_) == 0;
  units_.push_back(prefixed ? '\1' : '\0');
  for (std::size_t i = prefixed ? prefix_.size() : 0; i < path.size(); ++i) {
    const wchar_t c = path[i];
    // Seven bits to a byte, the high bit saying another follows: ASCII takes one byte a unit.
    std::uint32_t unit = static_cast<std::uint32_t>(c);
    while (unit >= 0x80) {
      units_.push_back(static_cast<char>(0x80 | (unit & 0x7F)));
      unit >>= 7;
    }
    units_.push_back(static_cast<char>(unit));
  }
  slots_[slot] = (static_cast<std::uint64_t>(hash) << 32) | (number + 1);
  return number;
}

std::wstring PathIndex::PathAt(std::size_t number) const {
  std::wstring path;
  if (number >= starts_.size()) return path;
  const std::size_t end = number + 1 < starts_.size() ? starts_[number + 1] : units_.size();
  if (units_[starts_[number]] == '\1') path = prefix_;
  std::uint32_t unit = 0;
  int shift = 0;
  for (std::size_t i = starts_[number] + 1; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(units_[i]);
    unit |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if (byte & 0x80) {
      shift += 7;
      continue;
    }
    path.push_back(static_cast<wchar_t>(unit));
    unit = 0;
    shift = 0;
  }
  return path;
}

void PathIndex::Grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t held : old) {
    if (held == 0) continue;
    std::size_t slot = static_cast<std::uint32_t>(held >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

}  // namespace updater
