// The SHA-256 of a file, as `sha256sum` prints it: packages and the files of a release.
#ifndef UPDATER_RELEASE_FILE_DIGEST_H_
#define UPDATER_RELEASE_FILE_DIGEST_H_

#include <string>

// Lower-case hexadecimal SHA-256 of the file at `path`; empty when it cannot be read.
std::wstring Sha256OfFile(const std::wstring& path);

#endif  // UPDATER_RELEASE_FILE_DIGEST_H_
