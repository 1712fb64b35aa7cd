// The tests' ZIP writer: plain archives by default, every field open to a
// deliberate lie.
#include "tests/support/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// The value a 32-bit header field carries when its real value lives in the ZIP64 extra record; the
// 16-bit form saturates the disk number and the end record's counts.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr std::uint16_t kSaturated16 = 0xFFFF;

// Truncates without a check, so a size of 0x100000005 written without ZIP64 comes out as 5, which
// is how wrapped or lying fields reach the archive.
std::uint16_t Low16(std::uint64_t value) { return static_cast<std::uint16_t>(value); }
std::uint32_t Low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// True when the field's kZip64* bit is set; for example, a mask of 3 saturates both sizes.
bool Saturates(std::uint8_t zip64Fields, std::uint8_t field) { return (zip64Fields & field) != 0; }

}  // namespace

// Low byte first: 0x4B50 becomes the bytes 0x50 0x4B.
std::string Le16(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Built from two Le16 halves, low half first, so 0x04034B50 is written as 50 4B 03 04.
std::string Le32(std::uint32_t value) { return Le16(Low16(value)) + Le16(Low16(value >> 16)); }

std::string Le64(std::uint64_t value) { return Le32(Low32(value)) + Le32(Low32(value >> 32)); }

// The header ID, a 16-bit length and the data; a body over 65535 bytes gets a truncated length.
std::string ExtraRecord(std::uint16_t id, const std::string& data) {
  return Le16(id) + Le16(Low16(data.size())) + data;
}

// crc32(0, Z_NULL, 0) yields zlib's starting value, so this is the plain CRC-32 of the whole
// string.
std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uInt>(data.size())));
}

std::string Deflate(const std::string& data) {
  z_stream z = {};
  // Negative window bits give raw deflate with no zlib header or trailer, the form ZIP method 8
  // holds.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound sizes the buffer so that one Z_FINISH call can hold the whole output; any result
  // other than Z_STREAM_END throws, after deflateEnd has freed the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string ForgeCrcSuffix(const std::string& data, std::uint32_t target) {
  // CRC-32 is affine over GF(2) in the appended word: solve for its 32 bits.
  const auto crcWith = [&data](std::uint32_t word) { return Crc32(data + Le32(word)); };
  // Each bit's column is how far setting that one bit moves the CRC from base; the suffix must
  // make the set columns XOR to target ^ base.
  const std::uint32_t base = crcWith(0);
  std::uint32_t columns[32];
  for (int bit = 0; bit < 32; ++bit) columns[bit] = crcWith(std::uint32_t{1} << bit) ^ base;
  // Gaussian elimination on the augmented rows (row r: equation for result bit r).
  std::uint64_t rows[32];
  const std::uint32_t wanted = target ^ base;
  for (int r = 0; r < 32; ++r) {
    std::uint64_t row = 0;
    for (int bit = 0; bit < 32; ++bit) {
      if ((columns[bit] >> r) & 1) row |= std::uint64_t{1} << bit;
    }
    rows[r] = row | (static_cast<std::uint64_t>((wanted >> r) & 1) << 32);
  }
  // Gauss-Jordan: for each column, a row with that bit is swapped up to pivotRow and the bit is
  // cleared from every other row; a column with no such row stays free, and its word bit stays 0.
  int pivotRow = 0;
  int pivotOf[32];
  for (int bit = 0; bit < 32; ++bit) {
    pivotOf[bit] = -1;
    for (int r = pivotRow; r < 32; ++r) {
      if ((rows[r] >> bit) & 1) {
        std::swap(rows[r], rows[pivotRow]);
        break;
      }
    }
    if (!((rows[pivotRow] >> bit) & 1)) continue;
    for (int r = 0; r < 32; ++r) {
      if (r != pivotRow && ((rows[r] >> bit) & 1)) rows[r] ^= rows[pivotRow];
    }
    pivotOf[bit] = pivotRow++;
  }
  // After elimination, each pivot row reads word bit = its bit 32.
  std::uint32_t word = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (pivotOf[bit] >= 0 && ((rows[pivotOf[bit]] >> 32) & 1)) word |= std::uint32_t{1} << bit;
  }
  // The result is checked by recomputing the CRC, so an unsolved system throws instead of
  // returning a wrong suffix.
  if (crcWith(word) != target) throw std::runtime_error("CRC forging failed");
  return Le32(word);
}

ZipWriterEntry FileEntry(const std::string& name, const std::string& data) {
  ZipWriterEntry entry;
  entry.name = name;
  entry.data = data;
  return entry;
}

ZipWriterEntry StoredEntry(const std::string& name, const std::string& data) {
  ZipWriterEntry entry = FileEntry(name, data);
  entry.method = 0;
  return entry;
}

ZipWriterEntry DirectoryEntry(const std::string& name) {
  ZipWriterEntry entry;
  entry.name = name;
  entry.method = 0;
  // 0x10 is the MS-DOS directory attribute in the low byte; the entry has no data and is stored.
  entry.externalAttributes = 0x10;
  return entry;
}

// The local header, data and optional descriptor of each entry go to out, and its central header
// goes to a separate string; after the last entry the directory is appended, then the optional
// ZIP64 end record and locator, then the end record. Each field set on the entry replaces the
// value computed here.
std::string BuildZip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options) {
  std::string out;
  std::string central;
  for (const ZipWriterEntry& e : entries) {
    // Explicit compressed bytes win over the data. The cut is clamped to the size, so cutting too
    // much leaves nothing. Trailing bytes are added after the cut and count toward the default
    // compressed size.
    std::string raw = e.compressed ? *e.compressed : (e.method == 8 ? Deflate(e.data) : e.data);
    raw.resize(raw.size() - std::min(e.cutCompressed, raw.size()));
    raw += e.trailingBytes;
    // Flag bit 3 makes the local CRC and sizes default to zero; descriptorMissing sets the flag
    // without writing a descriptor.
    const bool hasDescriptorFlag = e.descriptor || e.descriptorMissing;
    const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (hasDescriptorFlag ? 8 : 0));
    const std::uint32_t crc = e.crc.value_or(Crc32(e.data));
    const std::uint64_t compressedSize = e.compressedSize.value_or(raw.size());
    const std::uint64_t uncompressedSize = e.uncompressedSize.value_or(e.data.size());
    const std::uint64_t offset = e.localHeaderOffset.value_or(out.size());
    // The local header takes only the size bits. Setting kZip64Offset alone gives a central record
    // holding just the offset, no local record, and version 45 in both headers.
    const std::uint8_t centralZip64 =
        static_cast<std::uint8_t>(e.centralZip64 | (e.zip64 ? kZip64Sizes | kZip64Offset : 0));
    const std::uint8_t localZip64 =
        static_cast<std::uint8_t>((e.localZip64 | (e.zip64 ? kZip64Sizes : 0)) & kZip64Sizes);
    const std::uint16_t versionNeeded = centralZip64 != 0 || localZip64 != 0 ? 45 : 20;

    const std::uint32_t localCrc = e.localCrc.value_or(hasDescriptorFlag ? 0 : crc);
    const std::uint64_t localCompressed =
        e.localCompressedSize.value_or(hasDescriptorFlag ? 0 : compressedSize);
    const std::uint64_t localUncompressed =
        e.localUncompressedSize.value_or(hasDescriptorFlag ? 0 : uncompressedSize);
    const std::string localName = e.localName.value_or(e.name);
    std::string localExtra = e.localExtra;
    // Uncompressed size before compressed, placed ahead of any given localExtra.
    if (localZip64 != 0) {
      std::string record;
      if (Saturates(localZip64, kZip64Size)) record += Le64(localUncompressed);
      if (Saturates(localZip64, kZip64CompressedSize)) record += Le64(localCompressed);
      localExtra = ExtraRecord(1, record) + localExtra;
    }
    out += Le32(e.localSignature.value_or(0x04034B50));
    out += Le16(versionNeeded);
    out += Le16(e.localFlags.value_or(flags));
    out += Le16(e.localMethod.value_or(e.method));
    out += Le16(0) + Le16(0x21);  // time, date
    out += Le32(localCrc);
    out += Le32(Saturates(localZip64, kZip64CompressedSize) ? kSaturated32
                                                               : Low32(localCompressed));
    out += Le32(Saturates(localZip64, kZip64Size) ? kSaturated32 : Low32(localUncompressed));
    // Lengths keep only their low 16 bits.
    out += Le16(Low16(localName.size()));
    out += Le16(Low16(localExtra.size()));
    out += localName + localExtra + raw;

    if (e.descriptor) {
      if (e.descriptorSignature) out += Le32(0x08074B50);
      out += Le32(e.descriptorCrc.value_or(crc));
      const std::uint64_t dc = e.descriptorCompressedSize.value_or(compressedSize);
      const std::uint64_t du = e.descriptorUncompressedSize.value_or(uncompressedSize);
      // Sizes are 8 bytes after a local ZIP64 record, or where they need it.
      if (e.descriptor64 || localZip64 != 0 || compressedSize >= kSaturated32 ||
          uncompressedSize >= kSaturated32) {
        out += Le64(dc) + Le64(du);
      } else {
        out += Le32(Low32(dc)) + Le32(Low32(du));
      }
    }

    // Order: uncompressed size, compressed size, offset, then a 4-byte disk; offset plus disk
    // alone makes a 12-byte body.
    std::string centralExtra = e.centralExtra;
    if (centralZip64 != 0) {
      std::string record;
      if (Saturates(centralZip64, kZip64Size)) record += Le64(uncompressedSize);
      if (Saturates(centralZip64, kZip64CompressedSize)) record += Le64(compressedSize);
      if (Saturates(centralZip64, kZip64Offset)) record += Le64(offset);
      if (Saturates(centralZip64, kZip64Disk)) record += Le32(e.diskNumber);
      centralExtra = ExtraRecord(1, record) + centralExtra;
    }
    central += Le32(0x02014B50);
    // The central header uses the entry's flags, method and name, never the local overrides, so
    // setting those makes the two headers disagree.
    central += Le16(e.versionMadeBy) + Le16(versionNeeded) + Le16(flags) + Le16(e.method);
    central += Le16(0) + Le16(0x21);
    central += Le32(crc);
    central += Le32(Saturates(centralZip64, kZip64CompressedSize) ? kSaturated32
                                                                   : Low32(compressedSize));
    central += Le32(Saturates(centralZip64, kZip64Size) ? kSaturated32 : Low32(uncompressedSize));
    central += Le16(Low16(e.name.size())) + Le16(Low16(centralExtra.size())) + Le16(0);
    // The starting disk is saturated only through kZip64Disk; the internal attributes are always
    // 0.
    central += Le16(Saturates(centralZip64, kZip64Disk) ? kSaturated16 : e.diskNumber);
    central += Le16(0) + Le32(e.externalAttributes);
    central += Le32(Saturates(centralZip64, kZip64Offset) ? kSaturated32 : Low32(offset));
    central += e.name + centralExtra;
  }

  // Tail bytes count in the directory size but not in the entry count.
  const std::uint64_t directoryOffset = options.centralDirectoryOffset.value_or(out.size());
  out += central + options.centralDirectoryTail;
  const std::uint64_t directorySize = central.size() + options.centralDirectoryTail.size();
  const std::uint64_t count = options.entryCount.value_or(entries.size());
  const std::uint64_t onDisk = options.entriesOnDisk.value_or(count);

  if (options.zip64End) {
    const std::uint64_t recordOffset = out.size();
    // 44 is the length of this record after its first 12 bytes. The locator that follows names
    // disk 0, the record's offset and a total of 1 disk. The classic end record then has every
    // field saturated, so a reader has to follow the locator.
    out += Le32(0x06064B50) + Le64(44) + Le16(45) + Le16(45);
    out += Le32(options.diskNumber) + Le32(options.centralDirectoryDisk);
    out += Le64(onDisk) + Le64(count) + Le64(directorySize) + Le64(directoryOffset);
    out += Le32(0x07064B50) + Le32(0) + Le64(options.zip64RecordOffset.value_or(recordOffset)) +
           Le32(1);
    out += Le32(0x06054B50) + Le16(kSaturated16) + Le16(kSaturated16);
    out += Le16(kSaturated16) + Le16(kSaturated16) + Le32(kSaturated32) + Le32(kSaturated32);
  } else {
    out += Le32(0x06054B50);
    // Every value is truncated to its field, so a count of 65536 is written as 0.
    out += Le16(Low16(options.diskNumber)) + Le16(Low16(options.centralDirectoryDisk));
    out += Le16(Low16(onDisk)) + Le16(Low16(count));
    out += Le32(Low32(directorySize)) + Le32(Low32(directoryOffset));
  }
  // The trailer follows the comment and is not counted in its length.
  out += Le16(Low16(options.comment.size())) + options.comment + options.trailer;
  return out;
}
