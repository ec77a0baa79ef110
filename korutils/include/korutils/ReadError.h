#pragma once
// Why a file could not be read, and the most any reader of ours takes from one file.
//
// Every reader of a whole file (ReadWholeFile, ReadIniFile, ReadXmlFile, XmlReader and the
// library's loaders on top of them) fails with a kor::Result whose reason() is one of these kinds
// and whose error() is the reason in words, without the file's name: the caller knows which file
// it asked for and names it ("settings.ini: is a folder, not a file"). The words of each kind:
//
//   kAbsent          "does not exist"
//   kNotRegularFile  "is a folder, not a file", "is not a regular file" (a FIFO or a device is
//                    refused at once, never waited on)
//   kTooLarge        "is 104857600 bytes, over the limit of 67108864 bytes (64 MiB)"
//   kNoPermission    "Permission denied"
//   kMalformed       "line 3, column 14: start-end tags mismatch" (what the parser knows of the
//                    place: line and column for XML read as UTF-8, none for XML that pugixml
//                    converts first, the line for INI)
//   kUnreadable      the system's reason ("Input/output error"), or "cannot be read"

#include <cstddef>
#include <cstdint>

namespace kor {

enum class ReadError : std::uint8_t {
  kNone,  // no failure, or one that is no file's (a Result of another kind of operation)
  kAbsent,
  kNotRegularFile,
  kTooLarge,
  kNoPermission,
  kMalformed,
  kUnreadable,
};

// The limits, one constant each, applied by the readers named and by whatever documents them.
// Text formats of ours (INI, XML settings, the laser data file, the provider table, the
// suggestion store, the trash's info files and mount table) and the tool's text inputs.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t(64) << 20;
// ReadWholeFile's default: a caller that names no limit of its own still never reads more.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t(1) << 30;

}  // namespace kor
