// The SHA-256 of a package file, as `sha256sum` prints it.
#ifndef PACK_PACKAGE_DIGEST_H_
#define PACK_PACKAGE_DIGEST_H_

#include <string>

// Lower-case hexadecimal SHA-256 of the file at `path`; empty when it cannot be read.
std::wstring Sha256OfFile(const std::wstring& path);

#endif  // PACK_PACKAGE_DIGEST_H_
