#include "core/report/release_json.h"

#include "core/report/json_text.h"
#include "core/report/report_words.h"
#include "core/support/utf8.h"

namespace updater {

std::wstring ReleaseStateAsJson(const ReleaseState& state) {
  if (!state.present) return L"null";
  const bool read = state.readable;
  return L"{\"version\":" + JsonStringOrNull(Utf8ToWide(state.header.release.c_str()), read) +
         L",\"since\":" +
         JsonStringOrNull(Utf8ToWide(state.header.since.c_str()),
                          read && !state.header.since.empty()) +
         // Only a record that names a product says so: others read as they always have.
         (read && !state.header.product.empty()
              ? L",\"product\":" + JsonString(Utf8ToWide(state.header.product.c_str()))
              : std::wstring()) +
         L",\"readable\":" + JsonBool(read) + L"}";
}

std::wstring ReleaseCheckAsJson(const ReleaseCheck& check) {
  return L"{\"package\":" + ReleaseStateAsJson(check.package) + L",\"installed\":" +
         ReleaseStateAsJson(check.installed) + L",\"refusal\":" +
         JsonStringOrNull(ReleaseRefusalName(check.refusal),
                          check.refusal != ReleaseRefusal::kNone) +
         L"}";
}

}  // namespace updater
