// Signed mode's account in JSON, shared by the update report and the package check.
#ifndef UPDATER_REPORT_SIGNATURE_JSON_H_
#define UPDATER_REPORT_SIGNATURE_JSON_H_

#include <string>
#include <vector>

#include "updater/signing/signed_file.h"

// {"key_file", "key_id", "files": [...]} for `key` and every file checked against it; "null"
// when no key is present.
std::wstring SignatureAsJson(const SigningKey& key, const std::vector<SignedFileRecord>& files);

#endif  // UPDATER_REPORT_SIGNATURE_JSON_H_
