// Names for the cases of a parameterized test, made from their descriptions.
#ifndef TESTS_TEST_SUPPORT_CASE_NAME_H_
#define TESTS_TEST_SUPPORT_CASE_NAME_H_

#include <cctype>
#include <string>

namespace updater {

// `description` with every character GoogleTest refuses in a name turned into '_'.
inline std::string CaseName(const char* description) {
  std::string name;
  for (const char* c = description; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

}  // namespace updater

#endif  // TESTS_TEST_SUPPORT_CASE_NAME_H_
