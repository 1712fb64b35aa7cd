// A small ZIP writer for the tests: writes correct archives, and every broken
// form the reader, the inspection and the extraction must refuse, on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Host system bytes for "version made by".
inline constexpr std::uint16_t kMadeByDos = 0x0014;
inline constexpr std::uint16_t kMadeByUnix = 0x0314;
inline constexpr std::uint16_t kMadeByNtfs = 0x0A14;

// Fields a header can leave saturated with their values in its ZIP64 record
// (the record holds them in this order).
inline constexpr std::uint8_t kZip64Size = 1;            // uncompressed size
inline constexpr std::uint8_t kZip64CompressedSize = 2;
inline constexpr std::uint8_t kZip64Offset = 4;          // central header only
inline constexpr std::uint8_t kZip64Disk = 8;            // central header only
inline constexpr std::uint8_t kZip64Sizes = kZip64Size | kZip64CompressedSize;

struct ZipWriterEntry {
  std::string name;          // raw name bytes, written to both headers
  std::string data;          // uncompressed content
  std::uint16_t method = 8;  // 8 deflates the data; anything else stores it as is
  std::uint16_t flags = 0;
  std::uint16_t versionMadeBy = kMadeByDos;
  std::uint32_t externalAttributes = 0;
  std::string centralExtra;  // raw extra records for the central header
  std::string localExtra;    // raw extra records for the local header

  bool descriptor = false;           // sets flag bit 3 and writes a data descriptor
  bool descriptorSignature = true;
  bool zip64 = false;                // both sizes and the offset saturated, in both headers
  // Single fields, as real writers saturate them: only the offset of an entry
  // that starts past 4 GiB, only the sizes of a big file, or (Info-ZIP) only
  // the central uncompressed size. Combined with what zip64 sets.
  std::uint8_t centralZip64 = 0;
  std::uint8_t localZip64 = 0;       // size bits only
  bool descriptor64 = false;         // 64-bit descriptor sizes (implied by a local ZIP64
                                     // record and by sizes of 4 GiB or more)
  bool descriptorMissing = false;    // flag bit 3 without a descriptor

  // Deliberate faults; each replaces what the writer would otherwise write.
  std::optional<std::string> compressed;  // the stored data bytes
  std::string trailingBytes;              // after the compressed data, counted in its size
  std::size_t cutCompressed = 0;          // bytes cut from the end of the compressed data
  std::optional<std::uint32_t> crc;       // in both headers and the descriptor
  std::optional<std::uint64_t> compressedSize;    // in both headers and the descriptor
  std::optional<std::uint64_t> uncompressedSize;  // in both headers and the descriptor
  std::optional<std::string> localName;
  std::optional<std::uint16_t> localFlags;
  std::optional<std::uint16_t> localMethod;
  std::optional<std::uint32_t> localCrc;
  std::optional<std::uint64_t> localCompressedSize;
  std::optional<std::uint64_t> localUncompressedSize;
  std::optional<std::uint32_t> localSignature;
  std::optional<std::uint32_t> descriptorCrc;
  std::optional<std::uint64_t> descriptorCompressedSize;
  std::optional<std::uint64_t> descriptorUncompressedSize;
  std::optional<std::uint64_t> localHeaderOffset;
  std::uint16_t diskNumber = 0;
};

struct ZipWriterOptions {
  std::string comment;
  bool zip64End = false;  // ZIP64 end record and locator before the end record
  std::optional<std::uint64_t> entryCount;     // announced total (default: the real one)
  std::optional<std::uint64_t> entriesOnDisk;  // announced per disk (default: the total)
  std::uint32_t diskNumber = 0;
  std::uint32_t centralDirectoryDisk = 0;
  std::string centralDirectoryTail;  // bytes inside the directory after its last entry
  std::optional<std::uint64_t> centralDirectoryOffset;
  std::optional<std::uint64_t> zip64RecordOffset;  // where the locator points
  std::string trailer;               // bytes after the end record (and its comment)
};

// Builds the archive in memory.
std::string BuildZip(const std::vector<ZipWriterEntry>& entries,
                     const ZipWriterOptions& options = {});

// Raw deflate of the whole input.
std::string Deflate(const std::string& data);

std::uint32_t Crc32(const std::string& data);

// Four bytes that, appended to data, give the whole a chosen CRC-32.
std::string ForgeCrcSuffix(const std::string& data, std::uint32_t target);

// One extra-field record.
std::string ExtraRecord(std::uint16_t id, const std::string& data);

// Little-endian encodings for hand-made records.
std::string Le16(std::uint16_t value);
std::string Le32(std::uint32_t value);
std::string Le64(std::uint64_t value);

// Shorthands for the usual entries.
ZipWriterEntry FileEntry(const std::string& name, const std::string& data);
ZipWriterEntry StoredEntry(const std::string& name, const std::string& data);  // not deflated
ZipWriterEntry DirectoryEntry(const std::string& name);
