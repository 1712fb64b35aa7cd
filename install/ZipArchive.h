// The package's strict, read-only ZIP reader: end records, central directory,
// local headers and entry data, read through positioned reads on a Win32 handle.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

// Every way the reader can fail, in one table. The reader reports facts and
// these codes; the callers decide what the user is told.
#define TALVORIA_ZIP_RESULTS(X)                                                   \
  X(Ok, "no error")                                                               \
  X(EndOfList, "the central directory holds no further entry")                    \
  X(NotOpen, "the archive has not been opened")                                   \
  X(NoEntry, "no entry is current or open")                                       \
  X(ReadFailed, "a read from the package failed or ended early")                  \
  X(FileTooSmall, "the package is too small to be a ZIP archive")                 \
  X(EndRecordNotFound, "no end-of-central-directory record")                      \
  X(Zip64LocatorInvalid, "the ZIP64 locator points outside the package")          \
  X(Zip64EndRecordInvalid, "the ZIP64 end record is missing or malformed")        \
  X(CentralDirectoryOutOfBounds, "the central directory lies outside the package") \
  X(CentralSignatureInvalid, "a central-directory entry has a wrong signature")   \
  X(CentralEntryTruncated, "a central-directory entry runs past the directory")   \
  X(ExtraFieldMalformed, "an extra field runs past its area")                     \
  X(Zip64FieldMissing, "a saturated field has no ZIP64 value")                    \
  X(LocalHeaderOutOfBounds, "a local header lies outside the package")            \
  X(LocalSignatureInvalid, "a local header has a wrong signature")                \
  X(EntryDataOutOfBounds, "an entry's data runs past the package")                \
  X(EntryEncrypted, "the entry is encrypted")                                     \
  X(UnsupportedMethod, "the entry's compression method is not stored or deflate") \
  X(InflateFailed, "the deflate stream is corrupt")                               \
  X(DeflateStreamTruncated, "the deflate stream needs more than the stored bytes") \
  X(CrcMismatch, "the entry's data does not match its CRC-32")                    \
  X(SizeMismatch, "the entry's data does not match its uncompressed size")        \
  X(OutOfMemory, "memory for the decompressor could not be had")

enum class ZipResult : std::int32_t {
#define TALVORIA_ZIP_ENUM(name, text) name,
  TALVORIA_ZIP_RESULTS(TALVORIA_ZIP_ENUM)
#undef TALVORIA_ZIP_ENUM
};

// A short English description of a result, for diagnostics and test output.
const char* DescribeZipResult(ZipResult result);

// Record signatures and fixed sizes of the ZIP format.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndRecordSize = 56;
inline constexpr std::size_t kMaxCommentLength = 0xFFFF;

// Extra-field header IDs the reader understands.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraUnixPkware = 0x000D;  // times, ids, then link target
inline constexpr std::uint16_t kExtraUnixAsi = 0x756E;     // crc, mode, link length, ids, target

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;
inline constexpr std::uint16_t kFlagMaskedHeader = 0x2000;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// Host systems in the high byte of "version made by".
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::uint8_t kHostWindowsNtfs = 10;
inline constexpr std::uint8_t kHostRiscOs = 13;
inline constexpr std::uint8_t kHostVfat = 14;
inline constexpr std::uint8_t kHostOsxDarwin = 19;

// Attribute bits: DOS/Windows attributes in the low bits, the Unix mode in
// the high 16 bits.
inline constexpr std::uint32_t kDosDirectory = 0x10;
inline constexpr std::uint32_t kDosReparsePoint = 0x400;
inline constexpr std::uint32_t kUnixTypeMask = 0xF000;
inline constexpr std::uint32_t kUnixTypeDirectory = 0x4000;
inline constexpr std::uint32_t kUnixTypeRegular = 0x8000;
inline constexpr std::uint32_t kUnixTypeLink = 0xA000;

// The end-of-central-directory facts as the archive announces them, taken
// from the ZIP64 end record when the archive has one.
struct ZipEndInfo {
  std::uint32_t diskNumber = 0;          // number of the disk holding the end record
  std::uint32_t centralDirectoryDisk = 0;  // disk on which the central directory starts
  std::uint64_t entriesOnDisk = 0;       // entries in the central directory on this disk
  std::uint64_t entryCount = 0;          // entries in the whole central directory
  std::uint64_t centralDirectorySize = 0;
  std::uint64_t centralDirectoryOffset = 0;
  bool zip64 = false;                    // the values came from a ZIP64 end record
};

// One central-directory entry, with ZIP64 values already put in place of the
// saturated 32-bit fields.
struct ZipCentralEntry {
  std::uint16_t versionMadeBy = 0;     // host system in the high byte
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;             // general-purpose bit flags
  std::uint16_t method = 0;            // compression method
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t diskNumber = 0;        // disk on which the entry's local header lies
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::string name;                    // raw name bytes, undecoded
  std::string linkName;                // link target from a Unix extra field, if any
  bool hasZip64Field = false;
};

// An entry's local header, with ZIP64 sizes put in place of saturated fields.
struct ZipLocalHeader {
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::string name;                    // raw name bytes
  std::string extraField;              // the whole raw extra-field area
  std::string linkName;                // link target from a Unix extra field, if any
  bool hasZip64Field = false;
  std::uint64_t headerOffset = 0;      // where the local header starts
  std::uint64_t dataOffset = 0;        // first byte of the entry's data
};

// The host system, from the high byte of "version made by".
inline std::uint8_t HostSystemOf(const ZipCentralEntry& entry) {
  return static_cast<std::uint8_t>(entry.versionMadeBy >> 8);
}

// The file type of the Unix mode in the high 16 bits of the external
// attributes (0 when the writer stored none).
inline std::uint32_t UnixFileTypeOf(const ZipCentralEntry& entry) {
  return (entry.externalAttributes >> 16) & kUnixTypeMask;
}

// What the entry's name and attributes say about its kind, read the way the
// host system named in "version made by" writes them.
bool IsDirectoryEntry(const ZipCentralEntry& entry);
bool IsLinkEntry(const ZipCentralEntry& entry);

// True when a raw extra-field area holds a well-formed field with this ID.
bool ExtraFieldContains(const std::string& extraField, std::uint16_t headerId);

// Reads one archive through a handle that someone else opened and closes.
// Every read is positioned (SetFilePointerEx, then ReadFile), and every
// offset and length taken from the archive is checked against the package's
// size before it is used. Walks the central directory one entry at a time,
// by the directory's recorded size, never by the announced count.
class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Finds the end record (behind a comment of up to 65,535 bytes), follows the
  // ZIP64 locator and end record when present, and checks that the central
  // directory lies inside the package.
  ZipResult Open(HANDLE file);
  const ZipEndInfo& EndInfo() const { return end_; }
  std::uint64_t FileSize() const { return fileSize_; }

  // Positions on the first or the next central-directory entry: Ok, EndOfList
  // once the directory's bytes are used up, or the reason the entry is bad.
  ZipResult GoToFirstEntry();
  ZipResult GoToNextEntry();
  // The current entry; null unless the last positioning gave Ok.
  const ZipCentralEntry* CurrentEntry() const;

  // Reads the current entry's local header and prepares its data for reading.
  ZipResult OpenEntry();
  const ZipLocalHeader& LocalHeader() const { return local_; }
  // Inflates or copies the next part of the open entry's data into the
  // buffer; produced 0 means the data has ended.
  ZipResult ReadEntryData(void* buffer, std::size_t capacity, std::size_t& produced);
  // Compressed bytes the decompressor (or the copy) consumed so far.
  std::uint64_t CompressedBytesConsumed() const { return consumed_; }
  // CRC-32 of every byte ReadEntryData handed out for the open (or just
  // closed) entry, so a caller that keeps all of them need not compute it again.
  std::uint32_t DataCrc() const { return crc_; }
  // Ends reading the entry. Once any data was consumed, the data read must
  // match the central CRC-32 and uncompressed size; an earlier read error is
  // reported again.
  ZipResult CloseEntry();

  // A positioned read of exactly size bytes inside the package.
  ZipResult ReadAt(std::uint64_t offset, void* buffer, std::size_t size);

 private:
  // The end record behind the comment; its facts go to end_.
  ZipResult FindEndRecord(std::uint64_t& endRecordOffset);
  // The ZIP64 end record, when a locator right before the end record names
  // one: its facts replace the end record's, and the central directory must
  // end before it.
  ZipResult ReadZip64EndRecord(std::uint64_t endRecordOffset, std::uint64_t& directoryLimit);
  ZipResult ReadCentralEntryAt(std::uint64_t offset);
  ZipResult LoadWindow(std::uint64_t offset, std::size_t needed);
  ZipResult FillInput();
  ZipResult FailEntry(ZipResult result);

  HANDLE file_ = nullptr;
  std::uint64_t fileSize_ = 0;
  ZipEndInfo end_;
  bool open_ = false;

  // The central directory is read through a window, so one entry costs no
  // system call of its own.
  std::vector<unsigned char> window_;
  std::uint64_t windowOffset_ = 0;
  std::size_t windowLength_ = 0;

  std::uint64_t entryOffset_ = 0;      // where the current central entry starts
  std::uint64_t entryLength_ = 0;      // its whole length with variable parts
  ZipResult position_ = ZipResult::NotOpen;  // result of the last positioning
  ZipCentralEntry entry_;

  // Entry data.
  bool entryOpen_ = false;
  ZipLocalHeader local_;
  std::uint64_t remainingInput_ = 0;   // stored bytes not yet read from the package
  std::uint64_t inputOffset_ = 0;      // next package offset of stored bytes
  std::uint64_t consumed_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool streamEnded_ = false;
  ZipResult stickyError_ = ZipResult::Ok;
  std::unique_ptr<z_stream_s> inflater_;  // made on the first deflated entry, reset per entry
  std::vector<unsigned char> input_;       // compressed bytes on their way to the inflater
};

// Checks the data descriptor that follows an entry's data: with or without
// its signature, with 32- or 64-bit sizes, against the central record.
bool VerifyDataDescriptor(ZipArchive& archive, const ZipLocalHeader& local,
                          const ZipCentralEntry& central);
