/*
 * Finds parts of an entry name without copying: the results point into the caller's text, and
 * "C:a/b" gives "b" while "a/" gives an empty string.
 */
#include "core/extraction/entry_name.h"

#include "core/path/path_text.h"

namespace updater {

const wchar_t* WithoutDrive(const wchar_t* name) {
  const bool letter = (name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z');
  return letter && name[1] == L':' ? name + 2 : name;
}

const wchar_t* LastComponent(const wchar_t* name) {
  name = WithoutDrive(name);
  const wchar_t* last = name;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    if (IsSeparator(*c)) last = c + 1;
  }
  return last;
}

}  // namespace updater
