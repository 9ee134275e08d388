// A move-only owner of one OS handle. One implementation per platform:
// native_handle_win32.cpp and native_handle_posix.cpp mirror this header.
#ifndef HOSTKIT_OS_NATIVE_HANDLE_H_
#define HOSTKIT_OS_NATIVE_HANDLE_H_

#include <cstdint>

namespace updater {

// Owns one OS handle (a HANDLE on Windows, a descriptor elsewhere) and closes it when dropped.
class NativeHandle {
 public:
  static constexpr std::intptr_t kNone = -1;

  NativeHandle() = default;
  explicit NativeHandle(std::intptr_t value) : value_(value) {}
  ~NativeHandle() { reset(); }
  NativeHandle(const NativeHandle&) = delete;
  NativeHandle& operator=(const NativeHandle&) = delete;
  NativeHandle(NativeHandle&& other) noexcept : value_(other.value_) { other.value_ = kNone; }
  NativeHandle& operator=(NativeHandle&& other) noexcept {
    if (this != &other) {
      reset(other.value_);
      other.value_ = kNone;
    }
    return *this;
  }

  // False for both the platform's null and its invalid value.
  bool valid() const;
  std::intptr_t get() const { return value_; }
  // Closes what was held, then holds `value`.
  void reset(std::intptr_t value = kNone);

 private:
  std::intptr_t value_ = kNone;
};

}  // namespace updater

#endif  // HOSTKIT_OS_NATIVE_HANDLE_H_
