// Archive inspection: one pass over the central directory, the name and link
// rules, the launcher search, the path tree, and the target volume check.
#include "install/ZipInspection.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "core/Utf8.h"
#include "core/WorkerJob.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "folder/PathUtils.h"

namespace {

// Offsets and sizes above this bound fail as OutsidePackage, so every accepted value also fits a
// signed 64-bit integer.
constexpr std::uint64_t kMaxSigned64 = static_cast<std::uint64_t>(LLONG_MAX);
constexpr std::uint16_t kUnsupportedFlags = kFlagEncrypted | kFlagMaskedHeader;
constexpr std::size_t kDirectoryPathLimit = 248;
constexpr std::size_t kFilePathLimit = 260;
constexpr UINT kCodePage437 = 437;
constexpr std::uint64_t kFatMaxFileSize = 0xFFFFFFFFull;
// 16 MiB kept free on the target volume beyond what the entries themselves take.
constexpr std::uint64_t kSpaceReserve = 16 * 1024 * 1024;

// Returns the maximum instead of wrapping, so a sum can never become a small number that passes
// the space check.
std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Same idea for products. The zero test keeps the division from running on zero; zero times
// anything is zero.
std::uint64_t MultiplySaturating(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

bool DecodeName(const std::string& raw, bool utf8, std::wstring& name) {
  // Both conversions refuse rather than substitute: a name that cannot be
  // decoded exactly is not a name the installer will create.
  if (utf8 && !IsValidUtf8(raw.data(), raw.size())) return false;
  // Names without the UTF-8 flag are read in code page 437, as the ZIP format defines them. With
  // flags of zero, every byte maps to some character there, so only the length can fail.
  const UINT codePage = utf8 ? CP_UTF8 : kCodePage437;
  const DWORD flags = utf8 ? MB_ERR_INVALID_CHARS : 0;
  wchar_t buffer[kMaxDecodedNameLength];
  // The buffer is fixed at kMaxDecodedNameLength units. MultiByteToWideChar returns 0 when the
  // result would not fit, so a longer name is refused, not cut short.
  const int length = MultiByteToWideChar(codePage, flags, raw.data(), static_cast<int>(raw.size()),
                                         buffer, static_cast<int>(kMaxDecodedNameLength));
  if (length <= 0) return false;
  name.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

bool NamesEqual(const std::wstring& a, const std::wstring& b) { return ComparePaths(a, b) == 0; }

bool Fail(std::wstring& message, const wchar_t* text) {
  message = text;
  return false;
}

}  // namespace

// CompareStringW returns 1, 2 or 3 for less, equal or greater, so subtracting CSTR_EQUAL gives -1,
// 0 or 1. A result of 0 means failure, and only then does the code-unit comparison decide.
int ComparePaths(const std::wstring& a, const std::wstring& b) {
  const int result =
      CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE | SORT_STRINGSORT, a.c_str(),
                     static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
  if (result != 0) return result - CSTR_EQUAL;
  return a.compare(b);
}

// The same mapping of the result, for the file system's ordinal, case-folding comparison.
int ComparePathsOrdinally(const std::wstring& a, const std::wstring& b) {
  const int result = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                          static_cast<int>(b.size()), TRUE);
  if (result != 0) return result - CSTR_EQUAL;
  return a.compare(b);
}

bool AddPath(PathTree& tree, const std::wstring& path, bool isDirectory, bool isExplicit) {
  const std::size_t count = tree.nodes.size();
  // emplace_hint inserts nothing when an equivalent key exists and returns the element already
  // there. The size comparison is the only way to tell which happened.
  const auto it = tree.nodes.emplace_hint(tree.nodeHint, path, PathNode{isDirectory, isExplicit});
  const bool inserted = tree.nodes.size() != count;
  // The count is checked after the insert, so the path that crosses the limit is refused with the
  // rest.
  if (tree.nodes.size() > kMaxPathTreePaths) return false;
  if (inserted) {
    tree.nodeHint = std::next(it);
    const std::size_t foldedCount = tree.folded.size();
    // A path new to the linguistic map can still fold onto one already present under ordinal
    // folding. The set then stays the same size, and that is reported as a conflict.
    const auto folded = tree.folded.emplace_hint(tree.foldedHint, path);
    if (tree.folded.size() == foldedCount) return false;
    tree.foldedHint = std::next(folded);
    return true;
  }
  PathNode& node = it->second;
  // Equivalent but not identical means a case-only difference, for example an implied "Data" met
  // by an explicit "data". Two explicit entries for one path are a duplicate.
  if (it->first != path || node.isDirectory != isDirectory || (node.isExplicit && isExplicit)) {
    return false;
  }
  // An implied folder later named by its own entry, or the reverse, merges into one explicit node.
  node.isExplicit = node.isExplicit || isExplicit;
  return true;
}

bool ReadEntryName(const ZipCentralEntry& entry, ZipEntryInfo& info) {
  std::wstring component;
  // Discards the offending component, which only CheckEntryName's callers report.
  return CheckEntryName(entry, info, component) == ZipEntryFault::None;
}

ZipEntryFault CheckEntryName(const ZipCentralEntry& entry, ZipEntryInfo& info,
                             std::wstring& component) {
  const std::string& raw = entry.name;
  // Length and zero bytes are judged on the raw bytes, before any decoding.
  if (raw.empty() || raw.size() > kMaxEntryNameBytes || raw.find('\0') != std::string::npos) {
    return ZipEntryFault::BadNameLength;
  }
  if ((entry.externalAttributes & kDosReparsePoint) != 0 || !entry.linkName.empty() ||
      IsLinkEntry(entry)) {
    return ZipEntryFault::Link;
  }
  // A type of 0 means the entry carries no Unix file type and passes this check.
  const std::uint32_t fileType = UnixFileTypeOf(entry);
  if (fileType != 0 && fileType != kUnixTypeDirectory && fileType != kUnixTypeRegular) {
    return ZipEntryFault::SpecialFile;
  }
  std::wstring name;
  if (!DecodeName(raw, (entry.flags & kFlagUtf8Name) != 0, name)) {
    return ZipEntryFault::UndecodableName;
  }
  // From here on, names use backslashes only.
  std::replace(name.begin(), name.end(), L'/', L'\\');

  const bool isDirectory = IsDirectoryEntry(entry) || fileType == kUnixTypeDirectory;
  // Only one trailing separator is removed. A name such as "a//" keeps one, its last component is
  // empty, and it fails as BadComponent below.
  if (!name.empty() && name.back() == L'\\') {
    if (!isDirectory) return ZipEntryFault::FileNamedAsDirectory;
    name.pop_back();
  }
  // A raw name of just "/" ends here.
  if (name.empty()) return ZipEntryFault::BadNameLength;
  if (isDirectory && (entry.uncompressedSize != 0 || fileType == kUnixTypeRegular)) {
    return ZipEntryFault::DirectoryWithData;
  }

  // Empty components (leading, trailing or doubled separators), ".", "..",
  // drive letters, device names and the installer's own names all fail here.
  std::size_t start = 0;
  // Splits at each backslash; for example "game\bin\x.exe" is checked as "game", "bin" and
  // "x.exe". On failure, component keeps the part at fault for the caller.
  for (;;) {
    const std::size_t end = name.find(L'\\', start);
    component = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!IsAllowedInstallComponent(component)) return ZipEntryFault::BadComponent;
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  component.clear();
  info.name = std::move(name);
  info.size = entry.uncompressedSize;
  info.isDirectory = isDirectory;
  return ZipEntryFault::None;
}

bool LocateLauncher(std::vector<ZipEntryInfo>& entries, const std::wstring& launcher,
                    std::wstring& launcherRelativePath) {
  launcherRelativePath.clear();
  // First try: the launcher as a top-level file of the archive, matched case-insensitively. Names
  // stay unchanged, and the archive's own spelling is returned.
  for (const ZipEntryInfo& entry : entries) {
    if (!entry.isDirectory && entry.size > 0 && NamesEqual(entry.name, launcher)) {
      launcherRelativePath = entry.name;
      return true;
    }
  }
  if (entries.empty()) return false;

  // Otherwise everything must lie in one top-level folder (the game root)
  // that holds the launcher at the manifest's path.
  const std::wstring& first = entries.front().name;
  // The root is the first entry's first component. If that entry is a top-level file, the loop
  // below refuses it, since only a directory named root is skipped.
  const std::wstring root = first.substr(0, first.find(L'\\'));
  std::wstring found;
  for (const ZipEntryInfo& entry : entries) {
    if (entry.isDirectory && entry.name == root) continue;
    // The root prefix is compared exactly, so "Game\a" next to "game\b" fails. Each name must also
    // have something after "root\".
    if (entry.name.size() <= root.size() + 1 || entry.name.compare(0, root.size(), root) != 0 ||
        entry.name[root.size()] != L'\\') {
      return false;
    }
    if (found.empty() && !entry.isDirectory && entry.size > 0) {
      const std::wstring remainder = entry.name.substr(root.size() + 1);
      if (NamesEqual(remainder, launcher)) found = remainder;
    }
  }
  if (found.empty()) return false;

  bool rootSeen = false;
  // Names are rewritten only once the launcher has been found below the root. The root's own
  // directory entry becomes empty, which the path pass in InspectZip skips.
  for (ZipEntryInfo& entry : entries) {
    if (entry.name == root) {
      if (rootSeen) return false;
      rootSeen = true;
      entry.name.clear();
    } else {
      entry.name.erase(0, root.size() + 1);
    }
  }
  launcherRelativePath = found;
  return true;
}

bool InspectZip(ZipArchive& archive, const Manifest& manifest, const std::wstring& installDirectory,
                const std::wstring& stagePath, HANDLE stopEvent, ZipInspection& inspection,
                std::wstring& message, ZipInspectionFault* fault, InstallDirectoryUse use) {
  ZipInspectionFault unused;
  // Binds to a local when no fault was asked for, so the code below can always write to noted.
  ZipInspectionFault& noted = fault != nullptr ? *fault : unused;
  const auto refuse = [&](const wchar_t* text, ZipEntryFault why) {
    noted.fault = why;
    return Fail(message, text);
  };
  const ZipEndInfo& end = archive.EndInfo();
  // A split archive announces another disk or a per-disk count that differs
  // from the total.
  if (end.diskNumber != 0 || end.centralDirectoryDisk != 0 ||
      end.entriesOnDisk != end.entryCount || end.entryCount < 1 ||
      end.entryCount > kMaxZipEntries) {
    return Fail(message, kMsgZipStructureInvalid);
  }
  const std::uint64_t count = end.entryCount;
  // entryCount is at most kMaxZipEntries here, so the reservation is bounded.
  inspection.entries.reserve(static_cast<std::size_t>(count));
  // Looked at before every entry: for many small entries, looking at the
  // event itself each time would cost more than the checks.
  StopPoll stop(stopEvent);
  ZipResult position = archive.GoToFirstEntry();
  const std::uint64_t packageSize = manifest.size;

  for (std::uint64_t i = 0; i < count; ++i) {
    if (stop.Requested()) return false;
    // Kept current so that a refusal names the entry it happened at.
    noted.entryIndex = i;
    const ZipCentralEntry* entry = position == ZipResult::Ok ? archive.CurrentEntry() : nullptr;
    if (!entry) {
      noted.readResult = position;
      return refuse(kMsgZipUnsupportedEntry, ZipEntryFault::Unreadable);
    }
    if (entry->diskNumber != 0) return refuse(kMsgZipUnsupportedEntry, ZipEntryFault::OtherDisk);
    // Each bound is tested before it is used in a subtraction. For example, with a 1000-byte
    // package and offset 900, the compressed size may be at most 100 minus kLocalHeaderSize.
    if (entry->localHeaderOffset > kMaxSigned64 || entry->compressedSize > kMaxSigned64 ||
        entry->uncompressedSize > kMaxSigned64 || packageSize < kLocalHeaderSize ||
        entry->localHeaderOffset > packageSize - kLocalHeaderSize ||
        entry->compressedSize > packageSize - kLocalHeaderSize - entry->localHeaderOffset) {
      return refuse(kMsgZipUnsupportedEntry, ZipEntryFault::OutsidePackage);
    }
    if ((entry->flags & kUnsupportedFlags) != 0) {
      return refuse(kMsgZipUnsupportedEntry, ZipEntryFault::Encrypted);
    }
    if (entry->method != kMethodStored && entry->method != kMethodDeflate) {
      noted.method = entry->method;
      return refuse(kMsgZipUnsupportedEntry, ZipEntryFault::UnsupportedMethod);
    }
    ZipEntryInfo info;
    const ZipEntryFault nameFault = CheckEntryName(*entry, info, noted.component);
    if (nameFault != ZipEntryFault::None) return refuse(kMsgZipUnsupportedEntry, nameFault);
    // The subtraction form cannot overflow, because totalSize never exceeds the limit. With 1 TiB
    // minus 10 already counted, an 11-byte entry is refused.
    if (info.size > kMaxTotalUncompressedSize - inspection.totalSize) {
      return refuse(kMsgZipTooLarge, ZipEntryFault::TotalTooLarge);
    }
    inspection.totalSize += info.size;
    inspection.largestSize = std::max(inspection.largestSize, info.size);
    inspection.entries.push_back(std::move(info));
    position = archive.GoToNextEntry();
  }
  noted.entryIndex = count;
  // The directory must end right after count entries. A further entry, or a read error, means the
  // count in the end record does not match.
  if (position != ZipResult::EndOfList) return Fail(message, kMsgZipEntryCountMismatch);

  if (!LocateLauncher(inspection.entries, manifest.launcher, inspection.launcherRelativePath)) {
    return Fail(message, kMsgZipLayoutOrLauncher);
  }

  PathTree tree;
  // The earlier path a new one meets, as the tree keeps it.
  const auto conflict = [&](const wchar_t* text, ZipEntryFault why, const std::wstring& path) {
    noted.path = path;
    const auto folded = tree.folded.find(path);
    const auto found = tree.nodes.find(path);
    noted.existingPath = folded != tree.folded.end() ? *folded
                         : found != tree.nodes.end() ? found->first
                                                     : std::wstring();
    return refuse(text, why);
  };
  const auto tooLong = [&](std::size_t length, std::size_t limit, const std::wstring& path) {
    noted.path = path;
    noted.length = length;
    noted.limit = limit;
    return refuse(kMsgExtractPathTooLong, ZipEntryFault::PathTooLong);
  };
  // Only the operator tool asks how near its limit the nearest path comes.
  const auto noteRoom = [&](std::size_t length, std::size_t limit, const std::wstring& name,
                            std::size_t nameLength) {
    // Keeps the path with the least room left (limit minus length). On a tie, the earlier path
    // stays. A nearestLimit of 0 means nothing has been noted yet.
    if (fault == nullptr ||
        (noted.nearestLimit != 0 && limit - length >= noted.nearestLimit - noted.nearestLength)) {
      return;
    }
    noted.nearestPath = name.substr(0, nameLength);
    noted.nearestLength = length;
    noted.nearestLimit = limit;
  };
  // The entry added before this one: the folders its path implied are in
  // the tree already, and the files of one folder follow each other.
  const std::wstring* previous = nullptr;
  for (std::size_t index = 0; index < inspection.entries.size(); ++index) {
    const ZipEntryInfo& entry = inspection.entries[index];
    // The stripped game root, now an empty name, is skipped.
    if (entry.name.empty()) continue;
    if (stop.Requested()) return false;
    noted.entryIndex = index;
    const std::size_t limit = entry.isDirectory ? kDirectoryPathLimit : kFilePathLimit;
    const std::size_t inStage = JoinPath(stagePath, entry.name).size();
    const std::size_t inPlace = JoinPath(installDirectory, entry.name).size();
    // A length equal to the limit already fails. The path must fit both beside the stage and
    // inside the install directory.
    if (inStage >= limit || inPlace >= limit) {
      return tooLong(std::max(inStage, inPlace), limit, entry.name);
    }
    noteRoom(std::max(inStage, inPlace), limit, entry.name, entry.name.size());
    // p is the position of each backslash, so entry.name.substr(0, p) is each folder the entry
    // implies, shortest first.
    for (std::size_t p = entry.name.find(L'\\'); p != std::wstring::npos;
         p = entry.name.find(L'\\', p + 1)) {
      // Implied folders are measured against the stage path only.
      if (stagePath.size() + 1 + p >= kDirectoryPathLimit) {
        return tooLong(stagePath.size() + 1 + p, kDirectoryPathLimit, entry.name.substr(0, p));
      }
      noteRoom(stagePath.size() + 1 + p, kDirectoryPathLimit, entry.name, p);
      // For example, after "bin\a.dll", the entry "bin\b.dll" skips "bin". The match is exact, so
      // "Bin\b.dll" is added again and AddPath catches the case difference.
      if (previous != nullptr && previous->size() > p && (*previous)[p] == L'\\' &&
          previous->compare(0, p, entry.name, 0, p) == 0) {
        continue;
      }
      const std::wstring implied = entry.name.substr(0, p);
      if (!AddPath(tree, implied, true, false)) {
        return conflict(kMsgZipImpliedDirectoryConflict, ZipEntryFault::ImpliedDirectoryConflict,
                        implied);
      }
    }
    if (!AddPath(tree, entry.name, entry.isDirectory, true)) {
      return conflict(kMsgZipPathConflict, ZipEntryFault::PathConflict, entry.name);
    }
    previous = &entry.name;
  }

  // Walks the tree in PathLess order. Implied and explicit directories both go into the list to be
  // created.
  for (const auto& [path, node] : tree.nodes) {
    if (node.isDirectory) inspection.directories.push_back(path);
    if (path.find(L'\\') == std::wstring::npos) {
      // Only a real install directory is checked for existing items; PathOnly skips this check.
      if (use == InstallDirectoryUse::Real && !IsPathAbsent(JoinPath(installDirectory, path))) {
        return Fail(message, kMsgTopLevelItemExists);
      }
      inspection.topLevelNames.push_back(path);
    }
  }
  // A parent is always shorter than its children, so it gets created first. The stable sort keeps
  // tree order among paths of equal length.
  std::stable_sort(inspection.directories.begin(), inspection.directories.end(),
                   [](const std::wstring& a, const std::wstring& b) { return a.size() < b.size(); });
  return !inspection.topLevelNames.empty();
}

std::unique_ptr<ZipArchive> OpenAndInspectPackage(HANDLE package, const Manifest& manifest,
                                                  const std::wstring& installDirectory,
                                                  const std::wstring& stagePath, HANDLE stopEvent,
                                                  ZipInspection& inspection, std::wstring& message,
                                                  ZipInspectionFault* fault,
                                                  InstallDirectoryUse use) {
  auto archive = std::make_unique<ZipArchive>();
  if (archive->Open(package) != ZipResult::Ok) {
    message = kMsgZipOpenFailed;
    return nullptr;
  }
  if (!InspectZip(*archive, manifest, installDirectory, stagePath, stopEvent, inspection, message,
                  fault, use)) {
    // An empty message means InspectZip stopped without giving a reason. The stop event decides
    // which general text is used.
    if (message.empty()) {
      message = IsStopRequested(stopEvent) ? kMsgInstallStopped : kMsgInstallIncomplete;
    }
    return nullptr;
  }
  // Ownership of the open archive passes to the caller, which goes on reading from it.
  return archive;
}

bool JudgeTargetVolume(const VolumeFacts& facts, const ZipInspection& inspection,
                       std::wstring& message) {
  // Refusing zeros here also keeps the cluster size nonzero for the divisions below.
  if (facts.sectorsPerCluster == 0 || facts.bytesPerSector == 0) {
    return Fail(message, kMsgVolumeUnreadable);
  }
  // The FAT and FAT32 names are compared case-insensitively.
  const bool isFat = NamesEqual(facts.fileSystemName, L"FAT") ||
                     NamesEqual(facts.fileSystemName, L"FAT32");
  if (isFat && inspection.largestSize > kFatMaxFileSize) {
    return Fail(message, kMsgFatFileTooLarge);
  }
  const std::uint64_t cluster = MultiplySaturating(facts.sectorsPerCluster, facts.bytesPerSector);
  // One cluster per directory, one for the staging directory itself.
  std::uint64_t required = MultiplySaturating(inspection.directories.size() + 1, cluster);
  required = AddSaturating(required, kSpaceReserve);
  for (const ZipEntryInfo& entry : inspection.entries) {
    // Empty files add nothing to the requirement.
    if (entry.size == 0) continue;
    // Rounds up to whole clusters: a 5000-byte file with 4096-byte clusters needs 2 clusters, that
    // is 8192 bytes.
    const std::uint64_t clusters = entry.size / cluster + (entry.size % cluster != 0 ? 1 : 0);
    required = AddSaturating(required, MultiplySaturating(clusters, cluster));
  }
  if (required > facts.availableBytes) return Fail(message, kMsgDiskFull);
  return true;
}

bool CheckTargetVolume(const std::wstring& installDirectory, const ZipInspection& inspection,
                       std::wstring& message) {
  VolumeFacts facts;
  // A failed read is reported with the same text as a volume whose cluster facts are zero.
  if (!ReadVolumeFacts(installDirectory, facts)) return Fail(message, kMsgVolumeUnreadable);
  return JudgeTargetVolume(facts, inspection, message);
}
