// Inspection of a package file with the install job's own steps, into an
// empty folder, and what the tool adds: warnings about names, the reason
// behind a refusal, the layout an accepted package installs. Nothing is
// extracted.
#include "publish/PackageInspection.h"

#include <algorithm>
#include <memory>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "install/InstallDirectoryRules.h"
#include "folder/PathUtils.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "publish/ArchiveWalk.h"
#include "publish/Explanations.h"
#include "publish/PublishMessages.h"

namespace {

constexpr wchar_t kScratchPrefix[] = L"talvoria-publish-";
constexpr std::size_t kListedItems = 12;

// A new empty folder in the temporary folder, removed when this ends.
class ScratchInstallDirectory {
 public:
  ~ScratchInstallDirectory() {
    if (!path_.empty()) RemoveDirectoryW(path_.c_str());
  }
  bool Create() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring name;
    if (length == 0 || length > MAX_PATH || !MakeUniqueName(kScratchPrefix, name)) return false;
    std::wstring created = JoinPath(temp, name);
    if (!CreateDirectoryW(created.c_str(), nullptr)) return false;
    path_ = created;
    // The installer works on the normalized form of a directory.
    std::wstring normalized, message;
    normalized_ = NormalizeInstallDirectory(created, normalized, message) ? normalized : created;
    return true;
  }
  const std::wstring& path() const { return normalized_; }

 private:
  std::wstring path_;
  std::wstring normalized_;
};

std::vector<std::wstring> Components(const std::wstring& name) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find(L'\\', start);
    parts.push_back(
        name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

std::wstring Slashed(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

// The folder of macOS's resource forks an entry lies in ("__MACOSX/",
// "Game/__MACOSX/"), or empty.
std::wstring JunkFolderOf(const std::vector<std::wstring>& parts) {
  std::wstring folder;
  for (const std::wstring& part : parts) {
    folder += part + L"/";
    if (JunkOf(part) == ArchiverJunk::MacFolder) return folder;
  }
  return std::wstring();
}

// Archiver junk, each item named once (a junk folder with its entry count),
// then names that install garbled, as the installer will write them.
void WarnAboutNames(const ArchiveWalk& walk, const std::vector<ZipEntryInfo>* installed,
                    Findings& findings) {
  std::vector<std::pair<std::wstring, std::size_t>> junkFolders;
  for (const WalkedEntry& entry : walk.entries) {
    if (!entry.nameAccepted) continue;
    const std::wstring folder = JunkFolderOf(Components(entry.info.name));
    if (folder.empty()) continue;
    auto found = std::find_if(junkFolders.begin(), junkFolders.end(),
                              [&](const auto& known) { return known.first == folder; });
    if (found == junkFolders.end()) {
      junkFolders.push_back({folder, 1});
    } else {
      ++found->second;
    }
  }
  for (const auto& [folder, count] : junkFolders) {
    Warn(findings, JunkWarning(folder, ArchiverJunk::MacFolder, count));
  }

  for (std::size_t i = 0; i < walk.entries.size(); ++i) {
    const WalkedEntry& entry = walk.entries[i];
    if (!entry.nameAccepted) continue;
    const std::vector<std::wstring> parts = Components(entry.info.name);
    if (!JunkFolderOf(parts).empty()) continue;
    const ArchiverJunk junk = JunkOf(parts.back());
    if (junk != ArchiverJunk::None && !entry.info.isDirectory) {
      Warn(findings, JunkWarning(Slashed(entry.info.name), junk, 1));
      continue;
    }
    // The installer reads a name without the UTF-8 flag as code page 437,
    // as it must. An archiver that writes UTF-8 names without the flag
    // (Info-ZIP on Linux does), or Explorer's Big5 names, thus ship files
    // under garbled names.
    // Judged on the name as installed: a game folder taken off installs no name.
    const std::wstring& name =
        installed != nullptr && i < installed->size() ? (*installed)[i].name : entry.info.name;
    const bool markedUtf8 = (entry.flags & kFlagUtf8Name) != 0;
    const bool plainAscii =
        std::all_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x80; });
    if (!markedUtf8 && !plainAscii) Warn(findings, UnmarkedNameWarning(name));
  }
}

std::wstring ListOf(const std::vector<std::wstring>& names) {
  std::wstring list;
  for (std::size_t i = 0; i < names.size() && i < kListedItems; ++i) {
    list += (i > 0 ? L", " : L"") + names[i];
  }
  if (names.size() > kListedItems) {
    list += L" and " + std::to_wstring(names.size() - kListedItems) + L" more";
  }
  return list;
}

// What an accepted package will create in the install directory.
std::vector<std::wstring> LayoutDetails(const ArchiveWalk& walk, const ZipInspection& inspection) {
  std::vector<std::wstring> details;
  details.push_back(kPublishEntriesLabel + std::to_wstring(inspection.entries.size()) + L", " +
                    std::to_wstring(inspection.totalSize) + kPublishUnpackedLabel);
  details.push_back(kPublishInstalledAsLabel + inspection.launcherRelativePath);
  if (!walk.entries.empty() && !inspection.entries.empty() &&
      walk.entries[0].info.name != inspection.entries[0].name) {
    const std::wstring& first = walk.entries[0].info.name;
    details.push_back(kPublishRootStrippedLabel + first.substr(0, first.find(L'\\')) +
                      kPublishRootStrippedNote);
  }
  std::vector<std::wstring> items;
  for (const std::wstring& name : inspection.topLevelNames) {
    const bool folder = std::find(inspection.directories.begin(), inspection.directories.end(),
                                  name) != inspection.directories.end();
    items.push_back(name + (folder ? L"\\" : L""));
  }
  details.push_back(kPublishTopLevelLabel + ListOf(items));
  return details;
}

}  // namespace

int InspectPackageFile(const std::wstring& packagePath, const Manifest& manifest, HANDLE stop,
                       Findings& findings, std::vector<std::wstring>& details) {
  UniqueHandle package(CreateFileW(packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!package) return InputError(CannotRead(packagePath, GetLastError()));
  ScratchInstallDirectory directory;
  std::wstring stageName;
  if (!directory.Create() || !MakeUniqueName(kStageDirectoryPrefix, stageName)) {
    PrintLine(kPublishScratchFailed);
    return ExitRefused;
  }
  const std::wstring stagePath = JoinPath(directory.path(), stageName);

  ArchiveWalk walk;
  WalkArchive(package.get(), walk);
  ZipInspection inspection;
  ZipInspectionFault fault;
  std::wstring message;
  const std::unique_ptr<ZipArchive> archive = OpenAndInspectPackage(
      package.get(), manifest, directory.path(), stagePath, stop, inspection, message, &fault);
  if (!archive) {
    WarnAboutNames(walk, nullptr, findings);
    return Refuse(message, ExplainPackageRefusal(message, fault, walk, manifest, stagePath));
  }
  WarnAboutNames(walk, &inspection.entries, findings);
  details = LayoutDetails(walk, inspection);
  return ExitAccepted;
}
