/*
 * Counts a section's whole records from its header's byte size; null sections and zero record
 * sizes give 0, and partial records are logged.
 */
#include "vectorimage/VectorFormatEntities.h"

#include "vectorimage/LogSites.h"

namespace kor::vi {

std::size_t RecordCount(const void* section, std::size_t recordSize) {
  if (!section || recordSize == 0) return 0;
  const auto size = static_cast<const SectionHeader*>(section)->byteSize;
  if (size % recordSize != 0) KOR_LOG(logsite::VectorFormatEntities::kRecordSize, "");
  return size / recordSize;
}

}  // namespace kor::vi
