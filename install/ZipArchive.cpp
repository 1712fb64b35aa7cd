// The strict ZIP reader: every on-disk record is decoded from named offsets,
// and every offset and length is checked against the package before use.
#include "install/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

const char* const kResultTexts[] = {
#define TALVORIA_ZIP_TEXT(name, text) text,
    TALVORIA_ZIP_RESULTS(TALVORIA_ZIP_TEXT)
#undef TALVORIA_ZIP_TEXT
};

constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// The central directory is read through a window larger than the largest
// possible entry (46 + 3 x 65,535 bytes), so one entry is one contiguous span.
constexpr std::size_t kWindowSize = 256 * 1024;
constexpr std::size_t kInputSize = 256 * 1024;
// ReadFile counts in 32 bits: a larger read is made in parts of 1 GiB.
constexpr std::size_t kMaxReadPerCall = std::size_t{1} << 30;
// The first value a 32-bit size field cannot hold.
constexpr std::uint64_t kLimit32 = std::uint64_t{1} << 32;

std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}

// End of central directory record (22 bytes, then the archive comment).
struct EndRecord {
  static constexpr std::size_t kSignature = 0;            // u32 kEndRecordSignature
  static constexpr std::size_t kDiskNumber = 4;           // u16 number of this disk
  static constexpr std::size_t kCentralDirectoryDisk = 6; // u16 disk where the directory starts
  static constexpr std::size_t kEntriesOnDisk = 8;        // u16 entries on this disk
  static constexpr std::size_t kEntryCount = 10;          // u16 entries in total
  static constexpr std::size_t kDirectorySize = 12;       // u32 bytes of the directory
  static constexpr std::size_t kDirectoryOffset = 16;     // u32 offset of the directory
  static constexpr std::size_t kCommentLength = 20;       // u16 bytes of comment that follow
};

// ZIP64 end of central directory locator (20 bytes, right before the end record).
struct Zip64Locator {
  static constexpr std::size_t kSignature = 0;            // u32 kZip64LocatorSignature
  static constexpr std::size_t kEndRecordDisk = 4;        // u32 disk of the ZIP64 end record
  static constexpr std::size_t kEndRecordOffset = 8;      // u64 offset of the ZIP64 end record
  static constexpr std::size_t kDiskCount = 16;           // u32 total number of disks
};

// ZIP64 end of central directory record (56 bytes, then an extensible part).
struct Zip64EndRecord {
  static constexpr std::size_t kSignature = 0;            // u32 kZip64EndRecordSignature
  static constexpr std::size_t kRecordSize = 4;           // u64 bytes after this field
  static constexpr std::size_t kVersionMadeBy = 12;       // u16
  static constexpr std::size_t kVersionNeeded = 14;       // u16
  static constexpr std::size_t kDiskNumber = 16;          // u32 number of this disk
  static constexpr std::size_t kCentralDirectoryDisk = 20;// u32 disk where the directory starts
  static constexpr std::size_t kEntriesOnDisk = 24;       // u64 entries on this disk
  static constexpr std::size_t kEntryCount = 32;          // u64 entries in total
  static constexpr std::size_t kDirectorySize = 40;       // u64 bytes of the directory
  static constexpr std::size_t kDirectoryOffset = 48;     // u64 offset of the directory
  static constexpr std::size_t kUncountedSize = 12;       // signature and size field
  static constexpr std::uint64_t kMinimumRecordSize = kZip64EndRecordSize - kUncountedSize;
};

// Central directory file header (46 bytes, then name, extra field, comment).
struct CentralHeader {
  static constexpr std::size_t kSignature = 0;            // u32 kCentralHeaderSignature
  static constexpr std::size_t kVersionMadeBy = 4;        // u16 host system in the high byte
  static constexpr std::size_t kVersionNeeded = 6;        // u16
  static constexpr std::size_t kFlags = 8;                // u16 general-purpose flags
  static constexpr std::size_t kMethod = 10;              // u16 compression method
  static constexpr std::size_t kModifiedTime = 12;        // u16 DOS time
  static constexpr std::size_t kModifiedDate = 14;        // u16 DOS date
  static constexpr std::size_t kCrc32 = 16;               // u32
  static constexpr std::size_t kCompressedSize = 20;      // u32, 0xFFFFFFFF: in ZIP64 field
  static constexpr std::size_t kUncompressedSize = 24;    // u32, 0xFFFFFFFF: in ZIP64 field
  static constexpr std::size_t kNameLength = 28;          // u16
  static constexpr std::size_t kExtraLength = 30;         // u16
  static constexpr std::size_t kCommentLength = 32;       // u16
  static constexpr std::size_t kDiskNumber = 34;          // u16, 0xFFFF: in ZIP64 field
  static constexpr std::size_t kInternalAttributes = 36;  // u16
  static constexpr std::size_t kExternalAttributes = 38;  // u32
  static constexpr std::size_t kLocalHeaderOffset = 42;   // u32, 0xFFFFFFFF: in ZIP64 field
};

// Local file header (30 bytes, then name and extra field, then the data).
struct LocalHeader {
  static constexpr std::size_t kSignature = 0;            // u32 kLocalHeaderSignature
  static constexpr std::size_t kVersionNeeded = 4;        // u16
  static constexpr std::size_t kFlags = 6;                // u16 general-purpose flags
  static constexpr std::size_t kMethod = 8;               // u16 compression method
  static constexpr std::size_t kModifiedTime = 10;        // u16
  static constexpr std::size_t kModifiedDate = 12;        // u16
  static constexpr std::size_t kCrc32 = 14;               // u32 (0 with a data descriptor)
  static constexpr std::size_t kCompressedSize = 18;      // u32, 0xFFFFFFFF: in ZIP64 field
  static constexpr std::size_t kUncompressedSize = 22;    // u32, 0xFFFFFFFF: in ZIP64 field
  static constexpr std::size_t kNameLength = 26;          // u16
  static constexpr std::size_t kExtraLength = 28;         // u16
};

// Data descriptor after an entry's data (flag bit 3): an optional signature,
// then CRC-32 and the compressed and uncompressed sizes, 4 or 8 bytes each.
struct DataDescriptor {
  static constexpr std::size_t kSignatureSize = 4;
  static constexpr std::size_t kCrcSize = 4;
  static constexpr std::size_t kSizeField32 = 4;  // each size, without ZIP64
  static constexpr std::size_t kSizeField64 = 8;  // each size, with ZIP64
};

// Extra-field record: u16 header ID, u16 data size, then the data.
struct ExtraHeader {
  static constexpr std::size_t kId = 0;
  static constexpr std::size_t kDataSize = 2;
  static constexpr std::size_t kSize = 4;
};

// ZIP64 extra field: a 64-bit value for each saturated size or offset, in
// the order of Zip64Targets, then a 32-bit disk number if that is saturated.
constexpr std::size_t kZip64ValueSize = 8;
constexpr std::size_t kZip64DiskSize = 4;

// The fixed parts of the Unix extra fields before the link target.
constexpr std::size_t kUnixPkwareFixedSize = 12;  // atime, mtime, uid, gid
constexpr std::size_t kUnixAsiFixedSize = 14;     // crc, mode, link length, uid, gid

ZipEndInfo DecodeEndRecord(const unsigned char* record) {
  ZipEndInfo end;
  end.diskNumber = Get16(record + EndRecord::kDiskNumber);
  end.centralDirectoryDisk = Get16(record + EndRecord::kCentralDirectoryDisk);
  end.entriesOnDisk = Get16(record + EndRecord::kEntriesOnDisk);
  end.entryCount = Get16(record + EndRecord::kEntryCount);
  end.centralDirectorySize = Get32(record + EndRecord::kDirectorySize);
  end.centralDirectoryOffset = Get32(record + EndRecord::kDirectoryOffset);
  return end;
}

ZipEndInfo DecodeZip64EndRecord(const unsigned char* record) {
  ZipEndInfo end;
  end.diskNumber = Get32(record + Zip64EndRecord::kDiskNumber);
  end.centralDirectoryDisk = Get32(record + Zip64EndRecord::kCentralDirectoryDisk);
  end.entriesOnDisk = Get64(record + Zip64EndRecord::kEntriesOnDisk);
  end.entryCount = Get64(record + Zip64EndRecord::kEntryCount);
  end.centralDirectorySize = Get64(record + Zip64EndRecord::kDirectorySize);
  end.centralDirectoryOffset = Get64(record + Zip64EndRecord::kDirectoryOffset);
  end.zip64 = true;
  return end;
}

// True when offset + length stays inside limit, without overflow.
bool FitsWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// The values a saturated field defers to the ZIP64 extra field, in the
// order the format stores them.
struct Zip64Targets {
  std::uint64_t* uncompressedSize;  // null when the 32-bit field holds the value
  std::uint64_t* compressedSize;
  std::uint64_t* localHeaderOffset;
  std::uint32_t* diskNumber;
};

struct ExtraFacts {
  bool hasZip64 = false;
  std::string linkName;
};

// Walks an extra-field area: every record must lie wholly inside it. Fills
// the saturated values from the first ZIP64 record and collects a link target
// from the Unix records.
ZipResult ParseExtraField(const unsigned char* data, std::size_t length,
                          const Zip64Targets& targets, ExtraFacts& facts) {
  const bool needsZip64 = targets.uncompressedSize || targets.compressedSize ||
                          targets.localHeaderOffset || targets.diskNumber;
  std::size_t pos = 0;
  while (pos < length) {
    if (length - pos < ExtraHeader::kSize) return ZipResult::ExtraFieldMalformed;
    const std::uint16_t id = Get16(data + pos + ExtraHeader::kId);
    const std::size_t size = Get16(data + pos + ExtraHeader::kDataSize);
    const unsigned char* field = data + pos + ExtraHeader::kSize;
    if (length - pos - ExtraHeader::kSize < size) return ZipResult::ExtraFieldMalformed;
    if (id == kExtraZip64 && !facts.hasZip64) {
      facts.hasZip64 = true;
      std::size_t used = 0;
      auto take64 = [&](std::uint64_t* target) {
        if (!target) return true;
        if (size - used < kZip64ValueSize) return false;
        *target = Get64(field + used);
        used += kZip64ValueSize;
        return true;
      };
      if (!take64(targets.uncompressedSize) || !take64(targets.compressedSize) ||
          !take64(targets.localHeaderOffset)) {
        return ZipResult::Zip64FieldMissing;
      }
      if (targets.diskNumber) {
        if (size - used < kZip64DiskSize) return ZipResult::Zip64FieldMissing;
        *targets.diskNumber = Get32(field + used);
      }
    } else if (id == kExtraUnixPkware && size > kUnixPkwareFixedSize) {
      facts.linkName.assign(reinterpret_cast<const char*>(field) + kUnixPkwareFixedSize,
                            size - kUnixPkwareFixedSize);
    } else if (id == kExtraUnixAsi && size > kUnixAsiFixedSize) {
      facts.linkName.assign(reinterpret_cast<const char*>(field) + kUnixAsiFixedSize,
                            size - kUnixAsiFixedSize);
    }
    pos += ExtraHeader::kSize + size;
  }
  if (needsZip64 && !facts.hasZip64) return ZipResult::Zip64FieldMissing;
  return ZipResult::Ok;
}

// Hosts that store DOS/Windows attributes in the low bits, and hosts that
// store a Unix mode in the high 16 bits.
bool IsDosHost(std::uint8_t host) {
  return host == kHostMsDos || host == kHostWindowsNtfs || host == kHostVfat;
}
bool IsUnixHost(std::uint8_t host) {
  return host == kHostUnix || host == kHostRiscOs || host == kHostOsxDarwin;
}

}  // namespace

const char* DescribeZipResult(ZipResult result) {
  const auto index = static_cast<std::size_t>(result);
  if (index >= sizeof kResultTexts / sizeof kResultTexts[0]) return "unknown result";
  return kResultTexts[index];
}

bool IsDirectoryEntry(const ZipCentralEntry& entry) {
  if (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\')) {
    return true;
  }
  const std::uint8_t host = HostSystemOf(entry);
  if (IsDosHost(host)) return (entry.externalAttributes & kDosDirectory) != 0;
  if (IsUnixHost(host)) {
    return UnixFileTypeOf(entry) == kUnixTypeDirectory;
  }
  return false;
}

bool IsLinkEntry(const ZipCentralEntry& entry) {
  if (!entry.linkName.empty()) return true;
  const std::uint8_t host = HostSystemOf(entry);
  if (IsDosHost(host)) return (entry.externalAttributes & kDosReparsePoint) != 0;
  if (IsUnixHost(host)) {
    return UnixFileTypeOf(entry) == kUnixTypeLink;
  }
  return false;
}

bool ExtraFieldContains(const std::string& extraField, std::uint16_t headerId) {
  const auto* data = reinterpret_cast<const unsigned char*>(extraField.data());
  const std::size_t length = extraField.size();
  std::size_t pos = 0;
  while (length - pos >= ExtraHeader::kSize) {
    const std::uint16_t id = Get16(data + pos + ExtraHeader::kId);
    const std::size_t size = Get16(data + pos + ExtraHeader::kDataSize);
    if (length - pos - ExtraHeader::kSize < size) return false;
    if (id == headerId) return true;
    pos += ExtraHeader::kSize + size;
  }
  return false;
}

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive() {
  if (inflater_) inflateEnd(inflater_.get());
}

ZipResult ZipArchive::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (!file_) return ZipResult::NotOpen;
  if (!FitsWithin(offset, size, fileSize_)) return ZipResult::ReadFailed;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file_, position, nullptr, FILE_BEGIN)) return ZipResult::ReadFailed;
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, kMaxReadPerCall));
    DWORD got = 0;
    if (!ReadFile(file_, out, ask, &got, nullptr) || got == 0) return ZipResult::ReadFailed;
    out += got;
    size -= got;
  }
  return ZipResult::Ok;
}

ZipResult ZipArchive::Open(HANDLE file) {
  open_ = false;
  position_ = ZipResult::NotOpen;
  entryOpen_ = false;
  windowLength_ = 0;
  end_ = ZipEndInfo();
  file_ = file;
  LARGE_INTEGER size;
  if (!file_ || file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size) ||
      size.QuadPart < 0) {
    file_ = nullptr;
    return ZipResult::ReadFailed;
  }
  fileSize_ = static_cast<std::uint64_t>(size.QuadPart);
  if (fileSize_ < kEndRecordSize) return ZipResult::FileTooSmall;

  std::uint64_t endRecordOffset = 0;
  ZipResult result = FindEndRecord(endRecordOffset);
  if (result != ZipResult::Ok) return result;
  // The central directory must end before the record that describes it.
  std::uint64_t directoryLimit = endRecordOffset;
  result = ReadZip64EndRecord(endRecordOffset, directoryLimit);
  if (result != ZipResult::Ok) return result;
  if (!FitsWithin(end_.centralDirectoryOffset, end_.centralDirectorySize, directoryLimit)) {
    return ZipResult::CentralDirectoryOutOfBounds;
  }
  window_.resize(kWindowSize);
  open_ = true;
  return ZipResult::Ok;
}

ZipResult ZipArchive::FindEndRecord(std::uint64_t& endRecordOffset) {
  // The end record is the last record; only its comment may follow it.
  const std::size_t tailLength = static_cast<std::size_t>(
      std::min<std::uint64_t>(fileSize_, kEndRecordSize + kMaxCommentLength));
  const std::uint64_t tailOffset = fileSize_ - tailLength;
  std::vector<unsigned char> tail(tailLength);
  const ZipResult result = ReadAt(tailOffset, tail.data(), tailLength);
  if (result != ZipResult::Ok) return result;
  for (std::size_t pos = tailLength - kEndRecordSize + 1; pos-- > 0;) {
    const unsigned char* record = tail.data() + pos;
    // A comment that ends exactly at the end of the package tells the real
    // record from signature bytes that happen to sit inside a comment.
    if (Get32(record + EndRecord::kSignature) == kEndRecordSignature &&
        Get16(record + EndRecord::kCommentLength) == tailLength - pos - kEndRecordSize) {
      endRecordOffset = tailOffset + pos;
      end_ = DecodeEndRecord(record);
      return ZipResult::Ok;
    }
  }
  return ZipResult::EndRecordNotFound;
}

ZipResult ZipArchive::ReadZip64EndRecord(std::uint64_t endRecordOffset,
                                         std::uint64_t& directoryLimit) {
  if (endRecordOffset < kZip64LocatorSize) return ZipResult::Ok;
  const std::uint64_t locatorOffset = endRecordOffset - kZip64LocatorSize;
  unsigned char locator[kZip64LocatorSize];
  ZipResult result = ReadAt(locatorOffset, locator, sizeof locator);
  if (result != ZipResult::Ok) return result;
  if (Get32(locator + Zip64Locator::kSignature) != kZip64LocatorSignature) return ZipResult::Ok;

  const std::uint64_t recordOffset = Get64(locator + Zip64Locator::kEndRecordOffset);
  if (!FitsWithin(recordOffset, kZip64EndRecordSize, locatorOffset)) {
    return ZipResult::Zip64LocatorInvalid;
  }
  unsigned char record[kZip64EndRecordSize];
  result = ReadAt(recordOffset, record, sizeof record);
  if (result != ZipResult::Ok) return result;
  // The record's size does not count its signature and the size field.
  const std::uint64_t recordSize = Get64(record + Zip64EndRecord::kRecordSize);
  if (Get32(record + Zip64EndRecord::kSignature) != kZip64EndRecordSignature ||
      recordSize < Zip64EndRecord::kMinimumRecordSize ||
      !FitsWithin(recordOffset + Zip64EndRecord::kUncountedSize, recordSize, locatorOffset)) {
    return ZipResult::Zip64EndRecordInvalid;
  }
  end_ = DecodeZip64EndRecord(record);
  directoryLimit = recordOffset;
  return ZipResult::Ok;
}

ZipResult ZipArchive::LoadWindow(std::uint64_t offset, std::size_t needed) {
  if (offset >= windowOffset_ && FitsWithin(offset - windowOffset_, needed, windowLength_)) {
    return ZipResult::Ok;
  }
  const std::uint64_t directoryEnd = end_.centralDirectoryOffset + end_.centralDirectorySize;
  const std::size_t length = static_cast<std::size_t>(
      std::min<std::uint64_t>(window_.size(), directoryEnd - offset));
  windowLength_ = 0;
  if (length < needed) return ZipResult::CentralEntryTruncated;
  const ZipResult result = ReadAt(offset, window_.data(), length);
  if (result != ZipResult::Ok) return result;
  windowOffset_ = offset;
  windowLength_ = length;
  return ZipResult::Ok;
}

ZipResult ZipArchive::ReadCentralEntryAt(std::uint64_t offset) {
  entryOpen_ = false;
  const std::uint64_t directoryEnd = end_.centralDirectoryOffset + end_.centralDirectorySize;
  if (offset == directoryEnd) return ZipResult::EndOfList;
  if (directoryEnd - offset < kCentralHeaderSize) return ZipResult::CentralEntryTruncated;
  ZipResult result = LoadWindow(offset, kCentralHeaderSize);
  if (result != ZipResult::Ok) return result;
  const unsigned char* header = window_.data() + (offset - windowOffset_);
  if (Get32(header + CentralHeader::kSignature) != kCentralHeaderSignature) {
    return ZipResult::CentralSignatureInvalid;
  }
  const std::size_t nameLength = Get16(header + CentralHeader::kNameLength);
  const std::size_t extraLength = Get16(header + CentralHeader::kExtraLength);
  const std::size_t commentLength = Get16(header + CentralHeader::kCommentLength);
  const std::size_t total = kCentralHeaderSize + nameLength + extraLength + commentLength;
  if (directoryEnd - offset < total) return ZipResult::CentralEntryTruncated;
  result = LoadWindow(offset, total);
  if (result != ZipResult::Ok) return result;
  header = window_.data() + (offset - windowOffset_);

  ZipCentralEntry entry;
  entry.versionMadeBy = Get16(header + CentralHeader::kVersionMadeBy);
  entry.versionNeeded = Get16(header + CentralHeader::kVersionNeeded);
  entry.flags = Get16(header + CentralHeader::kFlags);
  entry.method = Get16(header + CentralHeader::kMethod);
  entry.crc32 = Get32(header + CentralHeader::kCrc32);
  entry.compressedSize = Get32(header + CentralHeader::kCompressedSize);
  entry.uncompressedSize = Get32(header + CentralHeader::kUncompressedSize);
  entry.diskNumber = Get16(header + CentralHeader::kDiskNumber);
  entry.internalAttributes = Get16(header + CentralHeader::kInternalAttributes);
  entry.externalAttributes = Get32(header + CentralHeader::kExternalAttributes);
  entry.localHeaderOffset = Get32(header + CentralHeader::kLocalHeaderOffset);
  const unsigned char* name = header + kCentralHeaderSize;
  entry.name.assign(reinterpret_cast<const char*>(name), nameLength);

  const Zip64Targets targets = {
      entry.uncompressedSize == kSaturated32 ? &entry.uncompressedSize : nullptr,
      entry.compressedSize == kSaturated32 ? &entry.compressedSize : nullptr,
      entry.localHeaderOffset == kSaturated32 ? &entry.localHeaderOffset : nullptr,
      entry.diskNumber == kSaturated16 ? &entry.diskNumber : nullptr};
  ExtraFacts facts;
  result = ParseExtraField(name + nameLength, extraLength, targets, facts);
  if (result != ZipResult::Ok) return result;
  entry.hasZip64Field = facts.hasZip64;
  entry.linkName = std::move(facts.linkName);

  entry_ = std::move(entry);
  entryOffset_ = offset;
  entryLength_ = total;
  return ZipResult::Ok;
}

ZipResult ZipArchive::GoToFirstEntry() {
  if (!open_) return ZipResult::NotOpen;
  position_ = ReadCentralEntryAt(end_.centralDirectoryOffset);
  return position_;
}

ZipResult ZipArchive::GoToNextEntry() {
  // After a bad entry the walk cannot know where the next one starts.
  if (position_ != ZipResult::Ok) return position_;
  position_ = ReadCentralEntryAt(entryOffset_ + entryLength_);
  return position_;
}

const ZipCentralEntry* ZipArchive::CurrentEntry() const {
  return position_ == ZipResult::Ok ? &entry_ : nullptr;
}

ZipResult ZipArchive::OpenEntry() {
  entryOpen_ = false;
  if (position_ != ZipResult::Ok) return ZipResult::NoEntry;
  const ZipCentralEntry& entry = entry_;
  if (!FitsWithin(entry.localHeaderOffset, kLocalHeaderSize, fileSize_)) {
    return ZipResult::LocalHeaderOutOfBounds;
  }
  unsigned char header[kLocalHeaderSize];
  ZipResult result = ReadAt(entry.localHeaderOffset, header, sizeof header);
  if (result != ZipResult::Ok) return result;
  if (Get32(header + LocalHeader::kSignature) != kLocalHeaderSignature) {
    return ZipResult::LocalSignatureInvalid;
  }
  ZipLocalHeader local;
  local.headerOffset = entry.localHeaderOffset;
  local.versionNeeded = Get16(header + LocalHeader::kVersionNeeded);
  local.flags = Get16(header + LocalHeader::kFlags);
  local.method = Get16(header + LocalHeader::kMethod);
  local.crc32 = Get32(header + LocalHeader::kCrc32);
  local.compressedSize = Get32(header + LocalHeader::kCompressedSize);
  local.uncompressedSize = Get32(header + LocalHeader::kUncompressedSize);
  const std::size_t nameLength = Get16(header + LocalHeader::kNameLength);
  const std::size_t extraLength = Get16(header + LocalHeader::kExtraLength);
  const std::uint64_t variableOffset = entry.localHeaderOffset + kLocalHeaderSize;
  if (!FitsWithin(variableOffset, nameLength + extraLength, fileSize_)) {
    return ZipResult::LocalHeaderOutOfBounds;
  }
  std::string variable(nameLength + extraLength, '\0');
  if (!variable.empty()) {
    result = ReadAt(variableOffset, variable.data(), variable.size());
    if (result != ZipResult::Ok) return result;
  }
  local.name = variable.substr(0, nameLength);
  local.extraField = variable.substr(nameLength);
  const Zip64Targets targets = {
      local.uncompressedSize == kSaturated32 ? &local.uncompressedSize : nullptr,
      local.compressedSize == kSaturated32 ? &local.compressedSize : nullptr, nullptr,
      nullptr};
  ExtraFacts facts;
  result = ParseExtraField(reinterpret_cast<const unsigned char*>(local.extraField.data()),
                           local.extraField.size(), targets, facts);
  if (result != ZipResult::Ok) return result;
  local.hasZip64Field = facts.hasZip64;
  local.linkName = std::move(facts.linkName);
  local.dataOffset = variableOffset + nameLength + extraLength;

  if ((entry.flags & kFlagEncrypted) != 0) return ZipResult::EntryEncrypted;
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return ZipResult::UnsupportedMethod;
  }
  // The data is read by the central directory's compressed size.
  if (!FitsWithin(local.dataOffset, entry.compressedSize, fileSize_)) {
    return ZipResult::EntryDataOutOfBounds;
  }
  if (entry.method == kMethodDeflate) {
    if (!inflater_) {
      auto stream = std::make_unique<z_stream>();
      if (inflateInit2(stream.get(), -MAX_WBITS) != Z_OK) return ZipResult::OutOfMemory;
      inflater_ = std::move(stream);
    } else if (inflateReset(inflater_.get()) != Z_OK) {
      return ZipResult::InflateFailed;
    }
    inflater_->next_in = nullptr;
    inflater_->avail_in = 0;
    if (input_.empty()) input_.resize(kInputSize);
  }
  local_ = std::move(local);
  inputOffset_ = local_.dataOffset;
  remainingInput_ = entry.compressedSize;
  consumed_ = 0;
  produced_ = 0;
  crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  // Some writers store an empty file as a deflated entry with no stored
  // bytes at all, not even an empty deflate block: its data is empty. The
  // inflater would report that as a stream cut short. The caller still
  // compares the empty data with the entry's size and CRC-32.
  streamEnded_ = entry.compressedSize == 0;
  stickyError_ = ZipResult::Ok;
  entryOpen_ = true;
  return ZipResult::Ok;
}

ZipResult ZipArchive::FailEntry(ZipResult result) {
  stickyError_ = result;
  return result;
}

ZipResult ZipArchive::FillInput() {
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), remainingInput_));
  const ZipResult result = ReadAt(inputOffset_, input_.data(), length);
  if (result != ZipResult::Ok) return result;
  inputOffset_ += length;
  remainingInput_ -= length;
  inflater_->next_in = input_.data();
  inflater_->avail_in = static_cast<uInt>(length);
  return ZipResult::Ok;
}

ZipResult ZipArchive::ReadEntryData(void* buffer, std::size_t capacity, std::size_t& produced) {
  produced = 0;
  if (!entryOpen_) return ZipResult::NoEntry;
  if (stickyError_ != ZipResult::Ok) return stickyError_;
  capacity = std::min<std::size_t>(capacity, std::numeric_limits<uInt>::max());
  auto* out = static_cast<unsigned char*>(buffer);

  if (entry_.method == kMethodStored) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, remainingInput_));
    if (length > 0) {
      const ZipResult result = ReadAt(inputOffset_, out, length);
      if (result != ZipResult::Ok) return FailEntry(result);
      inputOffset_ += length;
      remainingInput_ -= length;
      consumed_ += length;
    }
    produced = length;
  } else {
    z_stream& z = *inflater_;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
    while (!streamEnded_ && z.avail_out > 0) {
      if (z.avail_in == 0 && remainingInput_ > 0) {
        const ZipResult result = FillInput();
        if (result != ZipResult::Ok) return FailEntry(result);
      }
      const uInt inputBefore = z.avail_in;
      const int status = inflate(&z, Z_NO_FLUSH);
      consumed_ += inputBefore - z.avail_in;
      if (status == Z_STREAM_END) {
        streamEnded_ = true;
      } else if (status == Z_BUF_ERROR && z.avail_in == 0 && remainingInput_ == 0) {
        // The stored bytes ran out inside the deflate stream. What was
        // inflated so far is handed out; the next read reports the fault.
        if (z.avail_out == capacity) return FailEntry(ZipResult::DeflateStreamTruncated);
        break;
      } else if (status != Z_OK) {
        return FailEntry(ZipResult::InflateFailed);
      }
    }
    produced = capacity - z.avail_out;
  }
  if (produced > 0) {
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(produced)));
    produced_ += produced;
  }
  return ZipResult::Ok;
}

ZipResult ZipArchive::CloseEntry() {
  if (!entryOpen_) return ZipResult::NoEntry;
  entryOpen_ = false;
  if (stickyError_ != ZipResult::Ok) return stickyError_;
  // As with any reader that checks on close: only data that was read at all
  // can be judged.
  if (consumed_ > 0) {
    if (crc_ != entry_.crc32) return ZipResult::CrcMismatch;
    if (produced_ != entry_.uncompressedSize) return ZipResult::SizeMismatch;
  }
  return ZipResult::Ok;
}

bool VerifyDataDescriptor(ZipArchive& archive, const ZipLocalHeader& local,
                          const ZipCentralEntry& central) {
  const bool sizes64 = central.compressedSize >= kSaturated32 ||
                       central.uncompressedSize >= kSaturated32 ||
                       ExtraFieldContains(local.extraField, kExtraZip64);
  const std::size_t sizeBytes =
      sizes64 ? DataDescriptor::kSizeField64 : DataDescriptor::kSizeField32;
  if (!FitsWithin(local.dataOffset, central.compressedSize, archive.FileSize())) return false;
  const std::uint64_t descriptor = local.dataOffset + central.compressedSize;

  auto sizesMatchAt = [&](std::uint64_t offset) {
    unsigned char sizes[2 * DataDescriptor::kSizeField64];
    if (archive.ReadAt(offset, sizes, 2 * sizeBytes) != ZipResult::Ok) return false;
    if (sizes64) {
      return Get64(sizes) == central.compressedSize &&
             Get64(sizes + sizeBytes) == central.uncompressedSize;
    }
    return central.compressedSize < kLimit32 && central.uncompressedSize < kLimit32 &&
           Get32(sizes) == central.compressedSize &&
           Get32(sizes + sizeBytes) == central.uncompressedSize;
  };

  unsigned char first[DataDescriptor::kSignatureSize];
  if (archive.ReadAt(descriptor, first, sizeof first) != ZipResult::Ok) return false;
  const std::uint32_t value = Get32(first);
  const std::uint64_t afterFirst = descriptor + sizeof first;
  if (value == kDataDescriptorSignature) {
    unsigned char crc[DataDescriptor::kCrcSize];
    if (archive.ReadAt(afterFirst, crc, sizeof crc) == ZipResult::Ok &&
        Get32(crc) == central.crc32 && sizesMatchAt(afterFirst + sizeof crc)) {
      return true;
    }
  }
  // No signature: the first value is the CRC itself, which may even equal
  // the signature's value.
  return value == central.crc32 && sizesMatchAt(afterFirst);
}
