// The SHA-256 of a file, as `sha256sum` prints it: packages and the files of a release.
#ifndef CORE_RELEASE_FILE_SHA256_H_
#define CORE_RELEASE_FILE_SHA256_H_

#include <string>

namespace updater {

// Lower-case hexadecimal SHA-256 of the file at `path`; empty when it cannot be read.
std::wstring Sha256OfFile(const std::wstring& path);

}  // namespace updater

#endif  // CORE_RELEASE_FILE_SHA256_H_
