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

constexpr char kMagic[] = "MIR1";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kTrailerSize = 64;
// Every field at its limit: the reader accepts whatever the writer can write.
constexpr std::uint64_t kMaxRecordBytes = kMagicSize + 4 + 64 + 4 + kMaxVersionBytes + 4 +
                                          kMaxRecordedPathBytes + 4 +
                                          std::uint64_t{kMaxRecordedItems} *
                                              (4 + kMaxRecordedNameBytes) +
                                          kTrailerSize;

std::wstring UpperKey(std::wstring name) {
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

bool IsConsistent(const InstallRecord& record) {
  return IsRecordableInstall(record.packageSha256, record.version, record.launcherRelativePath,
                             record.items);
}

}  // namespace

bool IsRecordableInstall(const std::string& packageSha256, const std::string& version,
                         const std::wstring& launcherRelativePath,
                         const std::vector<std::wstring>& items) {
  if (!IsLowerHexDigest(packageSha256) || !IsValidVersionText(version) ||
      !IsAllowedInstallPath(launcherRelativePath) ||
      WideToUtf8(launcherRelativePath).size() > kMaxRecordedPathBytes || items.empty() ||
      items.size() > kMaxRecordedItems) {
    return false;
  }
  std::set<std::wstring> seen;
  for (const std::wstring& item : items) {
    if (!IsAllowedInstallComponent(item) || WideToUtf8(item).size() > kMaxRecordedNameBytes ||
        !seen.insert(UpperKey(item)).second) {
      return false;
    }
  }
  const std::wstring launcherTop = launcherRelativePath.substr(0, launcherRelativePath.find(L'\\'));
  return seen.count(UpperKey(launcherTop)) == 1;
}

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
  for (const std::wstring& item : record.items) PutField(body, WideToUtf8(item));
  std::string trailer;
  if (body.size() + kTrailerSize > kMaxRecordBytes || !Sha256Hex(body, trailer)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bytes = std::move(body);
  bytes += trailer;
  return true;
}

bool ParseInstallRecord(const std::string& bytes, InstallRecord& record) {
  if (bytes.size() < kMagicSize + kTrailerSize || bytes.size() > kMaxRecordBytes) return false;
  const std::string body = bytes.substr(0, bytes.size() - kTrailerSize);
  std::string computed;
  if (!Sha256Hex(body, computed) || computed != bytes.substr(body.size())) return false;

  FieldReader reader(body.data(), body.size());
  std::string magic;
  InstallRecord parsed;
  std::uint32_t count = 0;
  if (!reader.Bytes(magic, kMagicSize) || magic != kMagic ||
      !reader.Field(parsed.packageSha256, 64) || !reader.Field(parsed.version, kMaxVersionBytes) ||
      !reader.WideField(parsed.launcherRelativePath, kMaxRecordedPathBytes) ||
      !reader.U32(count) || count > kMaxRecordedItems) {
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::wstring item;
    if (!reader.WideField(item, kMaxRecordedNameBytes)) return false;
    parsed.items.push_back(std::move(item));
  }
  if (!reader.AtEnd() || !IsConsistent(parsed)) return false;
  record = std::move(parsed);
  return true;
}

InstallRecordState LoadInstallRecord(const std::wstring& installDirectory, InstallRecord& record) {
  std::string bytes;
  switch (ReadSmallFile(JoinPath(installDirectory, kInstallRecordName), kMaxRecordBytes,
                        bytes)) {
    case SmallFileRead::Absent: return InstallRecordState::Absent;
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
  SetLastError(replaced.error);
  return replaced.ok();
}
