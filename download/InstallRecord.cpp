// The install record file. The reader trusts nothing it cannot check: the
// record decides what the window offers to start and what counts as ours.
#include "download/InstallRecord.h"

#include <windows.h>

#include <set>

#include "core/RecordFields.h"
#include "core/ReservedNames.h"
#include "core/Utf8.h"
#include "download/DownloadCache.h"
#include "net/Sha256Hasher.h"
#include "net/UrlRules.h"

namespace {

// Only the first kMagicSize bytes are written and compared; the terminating zero never reaches the
// file.
constexpr char kMagic[] = "MIR1";
constexpr std::size_t kMagicSize = 4;
// The trailer is the Sha256Hex text of the body, 64 characters, the same length the package digest
// field is read with.
constexpr std::size_t kTrailerSize = 64;
constexpr std::uint32_t kMaxVersionBytes = 1024;
constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::uint32_t kMaxNameBytes = 1024;
// Every field at its limit: the reader accepts whatever the writer can write.
constexpr std::uint64_t kMaxRecordBytes = kMagicSize + 4 + 64 + 4 + kMaxVersionBytes + 4 +
                                          kMaxPathBytes + 4 +
                                          std::uint64_t{kMaxRecordedItems} * (4 + kMaxNameBytes) +
                                          kTrailerSize;

// Names that differ only in case map to one key here, so IsConsistent counts them as one name.
std::wstring UpperKey(std::wstring name) {
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// Two entries for one name, or a launcher outside every recorded item,
// would make the record vouch for what no install created.
bool IsConsistent(const InstallRecord& record) {
  // Tabs and line breaks are refused in the version. Every item and the launcher path must also
  // pass the install path rules, and there must be at least one item.
  if (!IsLowerHexDigest(record.packageSha256) || record.version.size() > kMaxVersionBytes ||
      record.version.find_first_of("\r\n\t") != std::string::npos ||
      !IsAllowedInstallPath(record.launcherRelativePath) || record.items.empty() ||
      record.items.size() > kMaxRecordedItems) {
    return false;
  }
  std::set<std::wstring> seen;
  for (const std::wstring& item : record.items) {
    if (!IsAllowedInstallComponent(item) || !seen.insert(UpperKey(item)).second) return false;
  }
  // For a launcher path of "Game\bin\run.exe" this gives "Game". A path without a backslash yields
  // itself, so a top-level launcher must be a recorded item itself.
  const std::wstring launcherTop =
      record.launcherRelativePath.substr(0, record.launcherRelativePath.find(L'\\'));
  return seen.count(UpperKey(launcherTop)) == 1;
}

bool WideField(FieldReader& reader, std::wstring& out, std::uint32_t limit) {
  std::string bytes;
  if (!reader.Field(bytes, limit)) return false;
  out = Utf8ToWide(bytes);
  // An empty result from non-empty bytes counts as a failed conversion, so undecodable bytes
  // reject the record instead of becoming an empty name.
  return !out.empty() || bytes.empty();
}

std::wstring InDirectory(const std::wstring& directory, const wchar_t* name) {
  // This avoids a doubled backslash when the directory already ends in one, as a drive root does.
  if (!directory.empty() && directory.back() == L'\\') return directory + name;
  return directory + L'\\' + name;
}

}  // namespace

// The layout is the magic, then length-prefixed digest, version and launcher path, the item count,
// one field per item, and a SHA-256 trailer over all of that.
bool SerializeInstallRecord(const InstallRecord& record, std::string& bytes) {
  if (!IsConsistent(record)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::string body(kMagic, kMagicSize);
  PutField(body, record.packageSha256);
  PutField(body, record.version);
  PutField(body, WideToUtf8(record.launcherRelativePath));
  PutU32(body, static_cast<std::uint32_t>(record.items.size()));
  for (const std::wstring& item : record.items) {
    const std::string name = WideToUtf8(item);
    // IsConsistent does not measure item names in UTF-8 bytes. A name can grow in conversion, so
    // each one is checked against the limit ParseInstallRecord reads it with.
    if (name.size() > kMaxNameBytes) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    PutField(body, name);
  }
  std::string trailer;
  if (body.size() + kTrailerSize > kMaxRecordBytes || !Sha256Hex(body, trailer)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // The output is touched only on success; every refusal leaves it as it was.
  bytes = std::move(body);
  bytes += trailer;
  return true;
}

bool ParseInstallRecord(const std::string& bytes, InstallRecord& record) {
  // The size is bounded before any hashing, so an oversized file is never hashed.
  if (bytes.size() < kMagicSize + kTrailerSize || bytes.size() > kMaxRecordBytes) return false;
  const std::string body = bytes.substr(0, bytes.size() - kTrailerSize);
  std::string computed;
  // The trailer is checked before any field is read, so a file damaged anywhere fails here.
  if (!Sha256Hex(body, computed) || computed != bytes.substr(body.size())) return false;

  FieldReader reader(body.data(), body.size());
  std::string magic;
  // Parsing goes into a local, and the caller's record changes only after every check has passed.
  InstallRecord parsed;
  std::uint32_t count = 0;
  if (!reader.Bytes(magic, kMagicSize) || magic != kMagic ||
      !reader.Field(parsed.packageSha256, 64) || !reader.Field(parsed.version, kMaxVersionBytes) ||
      !WideField(reader, parsed.launcherRelativePath, kMaxPathBytes) || !reader.U32(count) ||
      count > kMaxRecordedItems) {
    return false;
  }
  // A count larger than the items present fails when a field runs out. A smaller one leaves bytes
  // over, which AtEnd rejects.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::wstring item;
    if (!WideField(reader, item, kMaxNameBytes)) return false;
    parsed.items.push_back(std::move(item));
  }
  if (!reader.AtEnd() || !IsConsistent(parsed)) return false;
  record = std::move(parsed);
  return true;
}

InstallRecordState LoadInstallRecord(const std::wstring& installDirectory, InstallRecord& record) {
  std::string bytes;
  switch (ReadSmallFile(InDirectory(installDirectory, kInstallRecordName), kMaxRecordBytes,
                        bytes)) {
    case SmallFileRead::Absent: return InstallRecordState::Absent;
    // A file that exists but cannot be read counts as damaged rather than absent, so it never
    // passes for no record at all.
    case SmallFileRead::Unreadable: return InstallRecordState::Damaged;
    case SmallFileRead::Read: break;
  }
  return ParseInstallRecord(bytes, record) ? InstallRecordState::Loaded
                                           : InstallRecordState::Damaged;
}

bool SaveInstallRecord(const std::wstring& installDirectory, const InstallRecord& record) {
  std::string bytes;
  if (!SerializeInstallRecord(record, bytes)) return false;
  // The bytes are handed to ReplaceFileAtomically with kInstallRecordNewName as the second path,
  // beside the record in the same directory.
  const ReplaceResult replaced =
      ReplaceFileAtomically(InDirectory(installDirectory, kInstallRecordName),
                            InDirectory(installDirectory, kInstallRecordNewName), bytes);
  // The replace step's error code is passed on through GetLastError, just as the serialize failure
  // leaves ERROR_INVALID_DATA there.
  SetLastError(replaced.error);
  return replaced.ok();
}
