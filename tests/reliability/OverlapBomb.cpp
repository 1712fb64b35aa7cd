// The overlapping-entry package, written record by record.
#include "tests/reliability/OverlapBomb.h"

#include <vector>

#include "install/ZipArchive.h"
#include "tests/support/ZipWriter.h"

// Builds the whole archive in memory. declaredTotal is only written, never read.
std::string OverlappingBomb(std::size_t files, std::size_t kernelBytes, std::uint64_t& declaredTotal) {
  // The kernel is deflated once; every bomb entry's compressed data ends in these same bytes.
  const std::string kernel = Deflate(std::string(kernelBytes, 'a'));
  const std::string launcherData = "MZ launcher";
  const auto localHeader = [](const std::string& name, std::uint16_t method, std::uint32_t crc,
                              std::uint64_t compressed, std::uint64_t size) {
    // The local header has version 20, no flags, time 0 and date 0x21. Sizes are cut to 32 bits,
    // and there is no extra field.
    return Le32(kLocalHeaderSignature) + Le16(20) + Le16(0) + Le16(method) + Le16(0) + Le16(0x21) +
           Le32(crc) + Le32(static_cast<std::uint32_t>(compressed)) + Le32(static_cast<std::uint32_t>(size)) +
           Le16(static_cast<std::uint16_t>(name.size())) + Le16(0) + name;
  };
  struct Entry {
    std::string name, header, data;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t size;
  };
  std::vector<Entry> entries(files);
  // From the last entry back: each one's data is the quote of the next
  // header, that header, and the next entry's data.
  std::string tailData = kernel;
  std::string tailContent = std::string(kernelBytes, 'a');
  // Runs from files-1 down to 0, so entries[i+1].header already exists when entry i quotes it.
  for (std::size_t i = files; i-- > 0;) {
    Entry& e = entries[i];
    e.name = "bomb/f" + std::to_string(100 + i) + ".bin";
    e.method = kMethodDeflate;
    if (i + 1 < files) {
      const std::string& next = entries[i + 1].header;
      const auto n = static_cast<std::uint16_t>(next.size());
      // Prepends a non-final stored deflate block: byte 0, then LEN and its one's complement NLEN,
      // then the next header as literal bytes. Inflating emits that header and carries on into the
      // next entry's stream. With files = 3, entry 2 is just the kernel, entry 1 inflates to h2
      // plus kernelBytes, and entry 0 to h1 + h2 plus kernelBytes.
      tailData = std::string(1, '\0') + Le16(n) + Le16(static_cast<std::uint16_t>(~n)) + next + tailData;
      tailContent = next + tailContent;
    }
    e.data = tailData;
    e.crc = Crc32(tailContent);
    e.size = tailContent.size();
    e.header = localHeader(e.name, e.method, e.crc, e.data.size(), e.size);
  }
  std::string zip = localHeader("bin/start.exe", kMethodStored, Crc32(launcherData), launcherData.size(),
                                launcherData.size()) + launcherData;
  const std::uint64_t firstBomb = zip.size();
  // The headers follow each other inside the first entry's data.
  zip += entries[0].header + entries[0].data;
  std::string directory;
  const auto central = [&directory](const std::string& name, std::uint16_t method, std::uint32_t crc,
                                    std::uint64_t compressed, std::uint64_t size, std::uint64_t offset) {
    // The central record mirrors the local header's fields. Made-by and needed versions are 20,
    // and the comment, disk, attribute and extra fields are all zero.
    directory += Le32(kCentralHeaderSignature) + Le16(20) + Le16(20) + Le16(0) + Le16(method) + Le16(0) +
                 Le16(0x21) + Le32(crc) + Le32(static_cast<std::uint32_t>(compressed)) +
                 Le32(static_cast<std::uint32_t>(size)) + Le16(static_cast<std::uint16_t>(name.size())) +
                 Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(static_cast<std::uint32_t>(offset)) +
                 name;
  };
  central("bin/start.exe", kMethodStored, Crc32(launcherData), launcherData.size(), launcherData.size(), 0);
  declaredTotal = launcherData.size();
  std::uint64_t offset = firstBomb;
  for (std::size_t i = 0; i < files; ++i) {
    const Entry& e = entries[i];
    central(e.name, e.method, e.crc, e.data.size(), e.size, offset);
    declaredTotal += e.size;
    // Entry i+1's header starts after entry i's header and the 5-byte stored-block prefix. The
    // central offsets therefore point into entry 0's data.
    offset += e.header.size() + 5;  // the next header sits right after this one's quote
  }
  // The count includes the launcher, and the end record stores it in 16 bits.
  const auto count = static_cast<std::uint16_t>(files + 1);
  // The directory starts at zip.size() because it follows the last written byte directly; the
  // comment length is 0.
  return zip + directory + Le32(kEndRecordSignature) + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
         Le32(static_cast<std::uint32_t>(directory.size())) + Le32(static_cast<std::uint32_t>(zip.size())) +
         Le16(0);
}

