// The text rules of an entry's name that no other path follows: a drive prefix is dropped, and
// only the last component names a file of a package without a release record.
#ifndef CORE_EXTRACTION_ENTRY_NAME_H_
#define CORE_EXTRACTION_ENTRY_NAME_H_

namespace updater {

// An entry name without a leading drive prefix ("X:").
const wchar_t* WithoutDrive(const wchar_t* name);

// The last component of an entry name, without a leading drive prefix.
const wchar_t* LastComponent(const wchar_t* name);

}  // namespace updater

#endif  // CORE_EXTRACTION_ENTRY_NAME_H_
