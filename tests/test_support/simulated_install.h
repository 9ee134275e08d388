// A package checked against an installed folder that exists only in the test: the names it
// holds and what they are.
#ifndef TESTS_TEST_SUPPORT_SIMULATED_INSTALL_H_
#define TESTS_TEST_SUPPORT_SIMULATED_INSTALL_H_

#include <map>
#include <string>
#include <vector>

#include "check/package_check.h"
#include "core/os/paths.h"
#include "test_support/archive_folder.h"

namespace updater {

class SimulatedInstall {
 public:
  // Checks a package of `entries` against the installed folder.
  PackageReport Check(const std::vector<ZipEntry>& entries) {
    return CheckPackage(packages_.Write(L"p.zip", entries), target_.path(), true,
                        [this](const std::wstring& path) {
                          const auto found = installed_.find(path);
                          return found == installed_.end() ? PathKind::kNothing : found->second;
                        });
  }

  // A path below the installed folder, '|' standing for the separator.
  std::wstring At(const std::wstring& relative) const { return target_.Child(relative); }

  // Says that `relative` is installed as `kind`.
  void Install(const std::wstring& relative, PathKind kind) { installed_[At(relative)] = kind; }

  const std::wstring& target() const { return target_.path(); }
  ArchiveFolder& packages() { return packages_; }

 private:
  ArchiveFolder packages_;
  TempFolder target_;
  std::map<std::wstring, PathKind> installed_;
};

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_SIMULATED_INSTALL_H_
