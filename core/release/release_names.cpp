/*
 * Keeps a record's names in a PathIndex made at the first Add and shared between copies until one
 * of them adds a name.
 */
#include "core/release/release_names.h"

#include "core/support/utf8.h"

namespace updater {

void ReleaseNames::Add(const std::string& name) {
  if (!names_) {
    names_ = std::make_shared<PathIndex>();
  } else if (names_.use_count() > 1) {
    // Copies the index first, so that the other holders do not see the new name.
    names_ = std::make_shared<PathIndex>(*names_);
  }
  (void)names_->Add(Utf8ToWide(name.c_str()));  // never so many names: memory runs out first
}

std::wstring ReleaseNames::PathAt(std::size_t index) const {
  return index < size() ? names_->PathAt(index) : std::wstring();
}

bool ReleaseNames::Names(const std::wstring& path) const {
  return names_ && names_->Find(path) != PathIndex::kNone;
}

}  // namespace updater
