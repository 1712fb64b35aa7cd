// The install record file. The reader trusts nothing it cannot check: the
// record decides what the window offers to start and what counts as ours.
#include "folder/InstallRecord.h"

#include <windows.h>

#include <set>

#include "core/Manifest.h"
#include "core/PlainFile.h"
#include "core/RecordFields.h"
#include "core/ReservedNames.h"
#include "core/Utf8.h"
#include "folder/PathUtils.h"
#include "net/Sha256Hasher.h"
#include "net/UrlRules.h"

namespace {

// Four magic bytes, then the fields, then a 64-character hexadecimal SHA-256 of everything before
// it.
constexpr char kMagic[] = "MIR1";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kTrailerSize = 64;
// Every field at its limit: the reader accepts whatever the writer can write.
constexpr std::uint64_t kMaxRecordBytes = kMagicSize + 4 + 64 + 4 + kMaxVersionBytes + 4 +
                                          kMaxRecordedPathBytes + 4 +
                                          std::uint64_t{kMaxRecordedItems} *
                                              (4 + kMaxRecordedNameBytes) +
                                          kTrailerSize;

// Uppercased copies serve as set keys, so "Data" and "DATA" count as the same item.
std::wstring UpperKey(std::wstring name) {
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

}  // namespace

bool IsRecordableInstall(const InstallRecord& fields) {
  const std::wstring& launcher = fields.launcherRelativePath;
  if (!IsLowerHexDigest(fields.packageSha256) || !IsValidVersionText(fields.version) ||
      !IsAllowedInstallPath(launcher) || WideToUtf8(launcher).size() > kMaxRecordedPathBytes ||
      fields.items.empty() || fields.items.size() > kMaxRecordedItems) {
    return false;
  }
  std::set<std::wstring> seen;
  for (const std::wstring& item : fields.items) {
    if (!IsAllowedInstallComponent(item) || WideToUtf8(item).size() > kMaxRecordedNameBytes ||
        !seen.insert(UpperKey(item)).second) {
      return false;
    }
  }
  // The launcher's first path component must be a recorded item: "bin\game.exe" needs "bin"; a
  // launcher with no backslash must itself be an item.
  return seen.count(UpperKey(launcher.substr(0, launcher.find(L'\\')))) == 1;
}

// Field order must match ReadInstallFields: digest, version, launcher, item count, items.
void PutInstallFields(std::string& out, const InstallRecord& fields) {
  PutField(out, fields.packageSha256);
  PutField(out, fields.version);
  PutField(out, WideToUtf8(fields.launcherRelativePath));
  PutU32(out, static_cast<std::uint32_t>(fields.items.size()));
  for (const std::wstring& item : fields.items) PutField(out, WideToUtf8(item));
}

bool ReadInstallFields(FieldReader& reader, InstallRecord& fields) {
  std::uint32_t count = 0;
  // The count is checked against the limit before the loop, so a damaged count cannot drive reads
  // without bound.
  if (!reader.Field(fields.packageSha256, 64) || !reader.Field(fields.version, kMaxVersionBytes) ||
      !reader.WideField(fields.launcherRelativePath, kMaxRecordedPathBytes) ||
      !reader.U32(count) || count > kMaxRecordedItems) {
    return false;
  }
  fields.items.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::wstring item;
    if (!reader.WideField(item, kMaxRecordedNameBytes)) return false;
    fields.items.push_back(std::move(item));
  }
  return true;
}

bool SerializeInstallRecord(const InstallRecord& record, std::string& bytes) {
  if (!IsRecordableInstall(record)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::string body(kMagic, kMagicSize);
  PutInstallFields(body, record);
  std::string trailer;
  // A body too large would be refused by the reader, so the writer refuses it too.
  if (body.size() + kTrailerSize > kMaxRecordBytes || !Sha256Hex(body, trailer)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bytes = std::move(body);
  bytes += trailer;
  return true;
}

bool ParseInstallRecord(const std::string& bytes, InstallRecord& record) {
  // The size is bounded before any hashing, and the body must cover at least the magic.
  if (bytes.size() < kMagicSize + kTrailerSize || bytes.size() > kMaxRecordBytes) return false;
  const std::string body = bytes.substr(0, bytes.size() - kTrailerSize);
  std::string computed;
  // Any damage to body or trailer fails here, before a single field is read.
  if (!Sha256Hex(body, computed) || computed != bytes.substr(body.size())) return false;

  FieldReader reader(body.data(), body.size());
  std::string magic;
  InstallRecord parsed;
  // Fields go into a local record, so the caller's record is unchanged on any failure; trailing
  // bytes are rejected, and the same validity rules as the writer apply.
  if (!reader.Bytes(magic, kMagicSize) || magic != kMagic ||
      !ReadInstallFields(reader, parsed) || !reader.AtEnd() || !IsRecordableInstall(parsed)) {
    return false;
  }
  record = std::move(parsed);
  return true;
}

InstallRecordState LoadInstallRecord(const std::wstring& installDirectory, InstallRecord& record) {
  std::string bytes;
  switch (ReadSmallFile(JoinPath(installDirectory, kInstallRecordName), kMaxRecordBytes,
                        bytes)) {
    case SmallFileRead::Absent: return InstallRecordState::Absent;
    // A file that exists but cannot be read is reported as damaged, not absent.
    case SmallFileRead::Unreadable: return InstallRecordState::Damaged;
    case SmallFileRead::Read: break;
  }
  return ParseInstallRecord(bytes, record) ? InstallRecordState::Loaded
                                           : InstallRecordState::Damaged;
}

bool SaveInstallRecord(const std::wstring& installDirectory, const InstallRecord& record) {
  std::string bytes;
  if (!SerializeInstallRecord(record, bytes)) return false;
  const ReplaceResult replaced =
      ReplaceFileAtomically(JoinPath(installDirectory, kInstallRecordName),
                            JoinPath(installDirectory, kInstallRecordNewName), bytes);
  // The replacement's error is carried out through GetLastError, as serialization failures carry
  // ERROR_INVALID_DATA.
  SetLastError(replaced.error);
  return replaced.ok();
}
