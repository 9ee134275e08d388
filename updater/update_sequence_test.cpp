#include "updater/update_sequence.h"

#include <gtest/gtest.h>

namespace updater {

namespace {

TEST(ParseProcessId, ReadsTheLeadingNumberAsUnsigned32Bits) {
  struct {
    const wchar_t* text;
    std::uint32_t id;
  } const kCases[] = {
      {L"1234", 1234u},     {L"12abc", 12u},
      {L"  \t42", 42u},     {L"+7", 7u},
      {L"-1", 4294967295u}, {L"-2", 4294967294u},
      {L"abc", 0u},         {L"", 0u},
      {L"- 5", 0u},         {L"4294967295", 4294967295u},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseProcessId(c.text), c.id) << "text: \"" << c.text << "\"";
  }
}

}  // namespace

}  // namespace updater
