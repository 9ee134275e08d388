// Extracts a package into a folder on disk.
#ifndef CORE_EXTRACTION_EXTRACT_PACKAGE_H_
#define CORE_EXTRACTION_EXTRACT_PACKAGE_H_

#include <string>

namespace updater {

// Extracts the package at `packagePath` into `targetFolder`: true when the package held
// entries and the walk over them began, whatever each one gave.
bool ExtractPackage(const wchar_t* packagePath, const wchar_t* targetFolder);

}  // namespace updater

#endif  // CORE_EXTRACTION_EXTRACT_PACKAGE_H_
