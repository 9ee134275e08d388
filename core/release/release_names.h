// The names a record's "file" lines give (paths below the folder, '/' between parts), each kept
// once, compactly, in the order first given, in one index that copies share.
#ifndef CORE_RELEASE_RELEASE_NAMES_H_
#define CORE_RELEASE_RELEASE_NAMES_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/path/path_index.h"

namespace updater {

class ReleaseNames {
 public:
  ReleaseNames() = default;
  ReleaseNames(std::initializer_list<std::string> names) {
    for (const std::string& name : names) Add(name);
  }

  // A name given again is kept once.
  void Add(const std::string& name);
  void clear() { names_.reset(); }
  std::size_t size() const { return names_ ? names_->size() : 0; }
  // The name numbered `index`, as the record spells it.
  std::wstring PathAt(std::size_t index) const;
  // True when some name is `path` as the platform compares names.
  bool Names(const std::wstring& path) const;

 private:
  std::shared_ptr<PathIndex> names_;  // copied only when a copy adds to it
};

}  // namespace updater

#endif  // CORE_RELEASE_RELEASE_NAMES_H_
