// Inspection of a package file with the install job's own steps, for
// players' default folder, the extraction's data test, and what the tool
// adds: warnings about names, the reason behind a refusal, the layout an
// accepted package installs. Nothing is written.
#include "publish/PackageInspection.h"

#include <algorithm>
#include <memory>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "folder/PathUtils.h"
#include "install/Extraction.h"
#include "install/InstallDirectoryRules.h"
#include "install/InstallMessages.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "publish/ArchiveWalk.h"
#include "publish/Explanations.h"
#include "publish/PublishMessages.h"

namespace {

constexpr std::size_t kListedItems = 12;
// The GUID part of a staging folder's name, of the length every GUID has.
constexpr wchar_t kGuidPlaceholder[] = L"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
static_assert(sizeof kGuidPlaceholder / sizeof kGuidPlaceholder[0] - 1 == kGuidTextLength);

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
Facts LayoutFacts(const ArchiveWalk& walk, const ZipInspection& inspection) {
  Facts facts;
  facts.Add(kPublishEntriesLabel + std::to_wstring(inspection.entries.size()) + L", " +
                std::to_wstring(inspection.totalSize) + kPublishUnpackedLabel,
            "entries", Json::Number(inspection.entries.size()));
  facts.Member("unpacked_bytes", Json::Number(inspection.totalSize));
  facts.Add(kPublishInstalledAsLabel + inspection.launcherRelativePath, "launcher_installed",
            Json::Text(inspection.launcherRelativePath));
  std::wstring stripped;
  if (!walk.entries.empty() && !inspection.entries.empty() &&
      walk.entries[0].info.name != inspection.entries[0].name) {
    const std::wstring& first = walk.entries[0].info.name;
    stripped = first.substr(0, first.find(L'\\'));
    facts.Line(kPublishRootStrippedLabel + stripped + kPublishRootStrippedNote);
  }
  facts.Member("folder_taken_off", Json::TextOrNull(stripped));
  std::vector<std::wstring> items;
  Json top = Json::Array();
  for (const std::wstring& name : inspection.topLevelNames) {
    const bool folder = std::find(inspection.directories.begin(), inspection.directories.end(),
                                  name) != inspection.directories.end();
    items.push_back(name + (folder ? L"\\" : L""));
    top.Push(Json::Text(items.back()));
  }
  facts.Add(kPublishTopLevelLabel + ListOf(items), "top_level_items", top);
  return facts;
}

// The path that comes nearest Windows' limit while installing into
// players' default folder, and the room left.
Facts LongestPathFacts(const ZipInspectionFault& noted, const std::wstring& stagePath) {
  Facts facts;
  if (noted.nearestLimit == 0) return facts;
  const std::wstring path = JoinPath(stagePath, noted.nearestPath);
  const std::size_t allowed = noted.nearestLimit - 1;
  const std::size_t room = allowed - noted.nearestLength;
  facts.Add(kPublishLongestPathLabel + path + L", " + std::to_wstring(noted.nearestLength) +
                kPublishLongestPathAllowed + std::to_wstring(allowed) + kPublishLongestPathRoom +
                std::to_wstring(room) + kPublishLongestPathThan + PlayersDefaultFolder(),
            "longest_path",
            Json::Object()
                .Set("path", Json::Text(path))
                .Set("length", Json::Number(noted.nearestLength))
                .Set("allowed", Json::Number(allowed))
                .Set("room", Json::Number(room))
                .Set("install_folder", Json::Text(PlayersDefaultFolder())));
  return facts;
}

}  // namespace

std::wstring PlayersDefaultFolder() { return std::wstring(L"C:\\") + kDefaultFolderName; }

int InspectPackageFile(const std::wstring& packagePath, const Manifest& manifest, HANDLE stop,
                       Findings& findings, Facts& facts) {
  UniqueHandle package(CreateFileW(packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!package) return InputError(CannotRead(packagePath, GetLastError()));
  // The stage as the install job names it, its GUID left open: every GUID
  // has the same length.
  const std::wstring directory = PlayersDefaultFolder();
  const std::wstring stagePath =
      JoinPath(directory, std::wstring(kStageDirectoryPrefix) + kGuidPlaceholder);

  ArchiveWalk walk;
  WalkArchive(package.get(), walk);
  ZipInspection inspection;
  ZipInspectionFault fault;
  std::wstring message;
  const std::unique_ptr<ZipArchive> archive =
      OpenAndInspectPackage(package.get(), manifest, directory, stagePath, stop, inspection,
                            message, &fault, InstallDirectoryUse::PathOnly);
  if (!archive) {
    WarnAboutNames(walk, nullptr, findings);
    if (IsStopRequested(stop)) return Interrupted();
    return Refuse(message, ExplainPackageRefusal(message, fault, walk, manifest, stagePath));
  }
  WarnAboutNames(walk, &inspection.entries, findings);

  // Every player's installer reads every byte of it this way before a file
  // of the game is written; a damaged entry fails all of them alike.
  CheckProgress progress(kPublishTestingData);
  EntryDataCheck check;
  if (!TestArchiveData(*archive, inspection, stop, CheckProgress::OnExtracting, &progress, message,
                       &check)) {
    progress.End();
    if (IsStopRequested(stop)) return Interrupted();
    if (message.empty()) message = kMsgInstallIncomplete;
    return Refuse(message, ExplainDataFault(check, walk));
  }
  progress.End();
  facts = LayoutFacts(walk, inspection);
  facts.Append(LongestPathFacts(fault, stagePath));
  return ExitAccepted;
}
