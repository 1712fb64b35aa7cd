// The move-in journal file. Replaced atomically like the resume record; the
// reader trusts nothing it cannot check, because recovery moves and deletes
// what the journal names.
#include "install/MoveJournal.h"

#include <windows.h>

#include <set>

#include "core/HeldFileRetry.h"
#include "core/RecordFields.h"
#include "core/Utf8.h"
#include "download/DownloadCache.h"
#include "install/DesktopShortcut.h"
#include "install/InstallDirectoryRules.h"
#include "net/Sha256Hasher.h"
#include "net/UrlRules.h"

namespace {

// The four bytes every journal starts with. ParseBody compares them before reading any field, so a
// file in another format is rejected at once.
constexpr char kMagic[] = "MMJ1";
constexpr std::size_t kTrailerSize = 64;
// Byte limits for one UTF-8 field, plus caps on the item count and the file size. A journal over
// any of them is treated as damaged rather than read.
constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::uint32_t kMaxNameBytes = 1024;
constexpr std::uint32_t kMaxItems = 100000;
constexpr LONGLONG kMaxJournalBytes = 16 * 1024 * 1024;

// Ordinal comparison with case ignored, so "C:\Stage" and "c:\stage" match. It ties a loaded
// journal to the folder it was read from.
bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Exactly 64 characters of 0-9 and a-f. An uppercase digest is refused, so a stored hash has one
// spelling only.
bool IsLowerHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A relative path of plain names only: nothing in it can climb out of the
// install directory or name the installer's own folders.
bool IsPlainRelativePath(const std::wstring& path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  // Splits at each backslash. The condition lets start equal size, so the piece after the last
  // separator is checked too: "a\b" checks "a" then "b", and "a\" ends with an empty piece that
  // the component rule also sees.
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (!IsAllowedInstallComponent(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// Empty means no shortcut is pending. Any other name must be one valid component that starts with
// the temporary prefix and ends in ".lnk", with at least one character between them.
bool IsShortcutTemporaryName(const std::wstring& name) {
  const std::wstring prefix = kShortcutTemporaryPrefix;
  return name.empty() ||
         (IsValidNameComponent(name) && name.compare(0, prefix.size(), prefix) == 0 &&
          name.size() > prefix.size() + 4 && name.compare(name.size() - 4, 4, L".lnk") == 0);
}

bool WideField(FieldReader& reader, std::wstring& out, std::uint32_t limit) {
  std::string bytes;
  if (!reader.Field(bytes, limit)) return false;
  // A non-empty field that converts to an empty wide string is taken as undecodable and fails the
  // parse.
  out = Utf8ToWide(bytes);
  return out.size() > 0 || bytes.empty();
}

bool ParseBody(const std::string& body, MoveJournal& journal) {
  FieldReader reader(body.data(), body.size());
  std::string magic;
  if (!reader.Bytes(magic, 4) || magic != kMagic) return false;
  MoveJournal parsed;
  std::uint32_t shortcutMade = 0;
  std::uint32_t count = 0;
  // Fields are read in the order SerializeMoveJournal writes them, and each is checked as soon as
  // it is read. shortcutMade must be exactly 0 or 1.
  if (!WideField(reader, parsed.stagePath, kMaxPathBytes) ||
      !reader.Field(parsed.packageSha256, 64) || !IsLowerHexDigest(parsed.packageSha256) ||
      !WideField(reader, parsed.launcherRelativePath, kMaxPathBytes) ||
      !IsPlainRelativePath(parsed.launcherRelativePath) ||
      !WideField(reader, parsed.shortcutTemporaryName, kMaxNameBytes) ||
      !IsShortcutTemporaryName(parsed.shortcutTemporaryName) || !reader.U32(shortcutMade) ||
      shortcutMade > 1 || !reader.U32(count) || count > kMaxItems) {
    return false;
  }
  parsed.shortcutMade = shortcutMade == 1;
  std::set<std::wstring> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    JournalItem item;
    std::uint32_t inPlace = 0;
    std::uint32_t volume = 0, high = 0, low = 0;
    if (!WideField(reader, item.name, kMaxNameBytes) || !IsAllowedInstallComponent(item.name) ||
        !reader.U32(inPlace) || inPlace > 1 || !reader.U32(volume) || !reader.U32(high) ||
        !reader.U32(low)) {
      return false;
    }
    item.identity.volumeSerial = volume;
    item.identity.indexHigh = high;
    item.identity.indexLow = low;
    // Two entries for one name would let the same object be moved twice.
    std::wstring key = item.name;
    // Names are compared uppercased, so "Data" and "DATA" count as a duplicate.
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    if (!seen.insert(key).second) return false;
    item.inPlace = inPlace == 1;
    parsed.items.push_back(std::move(item));
  }
  // Leftover bytes fail the whole journal. Only a fully consumed body replaces the caller's
  // journal, which stays untouched on any failure.
  if (!reader.AtEnd()) return false;
  journal = std::move(parsed);
  return true;
}

// Whole file or nothing: an absent file is Absent, anything unreadable or
// unusable is Damaged.
JournalState ReadJournalFile(const std::wstring& path, MoveJournal& journal) {
  UniqueHandle file;
  if (!OpenPlainFile(file, path, GENERIC_READ, OPEN_EXISTING)) {
    const DWORD error = GetLastError();
    // Only a missing file is Absent. Any other open error, such as access denied, counts as
    // Damaged.
    return error == ERROR_FILE_NOT_FOUND ? JournalState::Absent : JournalState::Damaged;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxJournalBytes) {
    return JournalState::Damaged;
  }
  // An empty file skips the read and then fails in ParseMoveJournal, which needs at least 68
  // bytes.
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() &&
      (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    return JournalState::Damaged;
  }
  return ParseMoveJournal(bytes, journal) ? JournalState::Loaded : JournalState::Damaged;
}

}  // namespace

bool SerializeMoveJournal(const MoveJournal& journal, std::string& bytes) {
  std::string body(kMagic, 4);
  PutField(body, WideToUtf8(journal.stagePath));
  PutField(body, journal.packageSha256);
  PutField(body, WideToUtf8(journal.launcherRelativePath));
  PutField(body, WideToUtf8(journal.shortcutTemporaryName));
  PutU32(body, journal.shortcutMade ? 1 : 0);
  PutU32(body, static_cast<std::uint32_t>(journal.items.size()));
  for (const JournalItem& item : journal.items) {
    PutField(body, WideToUtf8(item.name));
    PutU32(body, item.inPlace ? 1 : 0);
    PutU32(body, item.identity.volumeSerial);
    PutU32(body, item.identity.indexHigh);
    PutU32(body, item.identity.indexLow);
  }
  std::string trailer;
  if (!Sha256Hex(body, trailer)) return false;
  bytes = std::move(body);
  bytes += trailer;
  return true;
}

bool ParseMoveJournal(const std::string& bytes, MoveJournal& journal) {
  // Fewer than 68 bytes (4 of magic plus the 64-byte trailer) cannot be a journal. Checking this
  // first also keeps the substr calls below in range.
  if (bytes.size() < 4 + kTrailerSize) return false;
  const std::string body = bytes.substr(0, bytes.size() - kTrailerSize);
  std::string computed;
  // The stored digest is the last 64 bytes. Any changed, cut or appended byte makes it differ, and
  // ParseBody is never reached.
  if (!Sha256Hex(body, computed) || computed != bytes.substr(body.size())) return false;
  return ParseBody(body, journal);
}

bool SaveMoveJournal(const MoveJournal& journal) {
  std::string bytes;
  if (!SerializeMoveJournal(journal, bytes)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const std::wstring newPath = JoinPath(journal.stagePath, kMoveJournalNewName);
  {
    UniqueHandle file;
    LARGE_INTEGER zero{};
    DWORD written = 0;
    // OPEN_ALWAYS can open a sibling left by an earlier save, so the file is truncated to zero
    // before writing. Without that, a shorter journal would keep old bytes at its end and fail its
    // digest.
    if (!OpenPlainFile(file, newPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS) ||
        !SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()) ||
        !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
      return false;
    }
    if (written != bytes.size()) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    // Flushed before the rename: the journal never names a state whose
    // record could still be lost with the cache.
    if (!FlushFileBuffers(file.get())) return false;
  }
  // The flushed sibling replaces the journal by rename, so a reader finds either the old whole
  // journal or the new one.
  return MoveFileRetrying(newPath.c_str(), JoinPath(journal.stagePath, kMoveJournalName).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, nullptr);
}

JournalState LoadMoveJournal(const std::wstring& stagePath, MoveJournal& journal) {
  MoveJournal newer;
  const JournalState newState =
      ReadJournalFile(JoinPath(stagePath, kMoveJournalNewName), newer);
  MoveJournal older;
  const JournalState oldState = ReadJournalFile(JoinPath(stagePath, kMoveJournalName), older);
  JournalState state = JournalState::Absent;
  // Order of choice: a whole sibling wins, then a whole journal. When neither is whole but one is
  // damaged, a damaged sibling beside an absent journal gives Absent, and everything else gives
  // Damaged.
  if (newState == JournalState::Loaded) {
    journal = std::move(newer);
    state = JournalState::Loaded;
  } else if (oldState == JournalState::Loaded) {
    journal = std::move(older);
    state = JournalState::Loaded;
  } else if (newState == JournalState::Damaged || oldState == JournalState::Damaged) {
    // A sibling cut short before the first rename, with no journal beside
    // it, is the first save interrupted: nothing had been moved yet.
    state = oldState == JournalState::Absent ? JournalState::Absent : JournalState::Damaged;
  }
  // A stage folder copied or renamed elsewhere must not steer moves here.
  if (state == JournalState::Loaded && !SamePathIgnoringCase(journal.stagePath, stagePath)) {
    state = JournalState::Damaged;
  }
  return state;
}

// The two deletes are chained with &&, so the journal itself is not deleted when the sibling fails
// to go.
bool DeleteMoveJournal(const std::wstring& stagePath) {
  // The sibling first: left alone, a whole one would outrank the journal
  // and bring back a state the stage has left.
  return DeleteRegularFile(JoinPath(stagePath, kMoveJournalNewName)) &&
         DeleteRegularFile(JoinPath(stagePath, kMoveJournalName));
}
