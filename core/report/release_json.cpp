#include "core/report/release_json.h"

#include "core/report/json_text.h"
#include "core/report/report_words.h"
#include "core/support/utf8.h"

#include <string>
#include <vector>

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

namespace {

// `names` as a JSON array of strings.
std::wstring NameArray(const std::vector<std::string>& names) {
  std::wstring text = L"[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += L",";
    text += JsonString(Utf8ToWide(names[i].c_str()));
  }
  return text + L"]";
}

}  // namespace

std::wstring ReleaseCheckAsJson(const ReleaseCheck& check) {
  // Only a package that carries patches says which, and only a refused base names its files:
  // other documents read as they always have.
  std::vector<std::string> patched;
  for (const ReleaseFileLine& line : check.package.patches) patched.push_back(line.name);
  return L"{\"package\":" + ReleaseStateAsJson(check.package) + L",\"installed\":" +
         ReleaseStateAsJson(check.installed) + L",\"refusal\":" +
         JsonStringOrNull(ReleaseRefusalName(check.refusal),
                          check.refusal != ReleaseRefusal::kNone) +
         (patched.empty() ? std::wstring() : L",\"patched\":" + NameArray(patched)) +
         (check.baseDiffers.empty() ? std::wstring()
                                    : L",\"base_differs\":" + NameArray(check.baseDiffers)) +
         L"}";
}

}  // namespace updater
