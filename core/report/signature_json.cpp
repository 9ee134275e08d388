/*
 * Builds signed mode's account as one string, the key first and then an object for each checked
 * file in the vector's order.
 */
#include "core/report/signature_json.h"

#include "core/report/entry_json.h"
#include "core/report/json_text.h"
#include "core/report/report_words.h"

namespace updater {

std::wstring SignatureAsJson(const SigningKey& key, const std::vector<SignedFileRecord>& files) {
  if (!key.present) return L"null";
  std::wstring out = L"{\"key_file\":" + JsonString(key.path);
  out += L",\"key_id\":" + JsonStringOrNull(KeyIdText(key.key.id), key.usable);
  out += L",\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SignedFileRecord& file = files[i];
    // The comma goes before each element but the first, so no files give an empty array.
    if (i > 0) out += L",";
    out += L"{\"file\":" + JsonString(file.file);
    out += L",\"signature_file\":" + JsonString(file.signatureFile);
    out += L",\"outcome\":" + JsonString(SignedOutcomeName(file.outcome));
    // This and the trusted comment depend on whether the signature was read, not on the outcome.
    out += L",\"signed_by\":" + JsonStringOrNull(file.signedBy, file.signatureRead);
    out += L",\"trusted_comment\":" + JsonStringOrNull(file.trustedComment, file.signatureRead);
    out += L",\"error\":" + JsonError(file.error) + L"}";
  }
  return out + L"]}";
}

}  // namespace updater
