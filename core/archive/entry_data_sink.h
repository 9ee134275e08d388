// Receives an entry's data as it is decompressed.
#ifndef CORE_ARCHIVE_ENTRY_DATA_SINK_H_
#define CORE_ARCHIVE_ENTRY_DATA_SINK_H_

#include <cstddef>
#include <cstdint>

namespace updater {

class EntryDataSink {
 public:
  virtual ~EntryDataSink() = default;
  // Called once the data is open, before its first byte; false stops the reading as a failure.
  virtual bool Open() = 0;
  // Told after Open, before the first byte, how many bytes large data is to bring, so that
  // room can be made for them; the data may still break off before.
  virtual void Expect(std::uint64_t /*size*/) {}
  // Takes the next `size` bytes; false stops the reading as a failure.
  virtual bool Write(const char* bytes, std::size_t size) = 0;
};

}  // namespace updater

#endif  // CORE_ARCHIVE_ENTRY_DATA_SINK_H_
