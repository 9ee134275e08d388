// Signed mode's account in JSON, shared by the update report and the package check.
#ifndef CORE_REPORT_SIGNATURE_JSON_H_
#define CORE_REPORT_SIGNATURE_JSON_H_

#include <string>
#include <vector>

#include "core/signing/signed_file.h"

namespace updater {

// {"key_file", "key_id", "files": [...]} for `key` and every file checked against it; "null"
// when no key is present.
std::wstring SignatureAsJson(const SigningKey& key, const std::vector<SignedFileRecord>& files);

}  // namespace updater

#endif  // CORE_REPORT_SIGNATURE_JSON_H_
