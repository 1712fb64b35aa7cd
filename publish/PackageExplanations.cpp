// The operator's English about packages: names that install garbled,
// archiver junk, and the entry and rule behind each refusal of the
// installer's inspection.
#include <algorithm>
#include <cwctype>

#include "core/ReservedNames.h"
#include "core/Utf8.h"
#include "install/InstallMessages.h"
#include "publish/ExplanationText.h"
#include "publish/Explanations.h"
#include "publish/PackageInspection.h"

using namespace explain;

namespace {

constexpr UINT kCodePageBig5 = 950;  // what Explorer writes on a Traditional Chinese Windows

// Remedy appended to both the warning and the refusal about names not marked as UTF-8.
const wchar_t kRezipForUtf8[] =
    L"re-zip with an archiver that marks UTF-8 names (7-Zip, bsdtar and Python's zipfile "
    L"do; Info-ZIP's zip does not)";

}  // namespace

// installedName is what the installer would make of the unmarked bytes, shown so the operator sees
// the garbled result.
std::wstring UnmarkedNameWarning(const std::wstring& installedName) {
  return L"name not marked as UTF-8, installed as: " + installedName + L"; " + kRezipForUtf8;
}

// kind keeps the generic text for None. The count is added only above 1: a folder of 5 entries
// reads "(5 entries)", and a single file shows no count.
std::wstring JunkWarning(const std::wstring& archiveName, ArchiverJunk junk, std::size_t entries) {
  const wchar_t* kind = L"archiver junk";
  switch (junk) {
    case ArchiverJunk::MacFolder:
      kind = L"macOS's copy of resource forks";
      break;
    case ArchiverJunk::AppleDouble:
      kind = L"a macOS resource fork (AppleDouble file)";
      break;
    case ArchiverJunk::MacFinder:
      kind = L"macOS Finder's folder settings";
      break;
    case ArchiverJunk::WindowsThumbnails:
      kind = L"Windows Explorer's thumbnail cache";
      break;
    case ArchiverJunk::WindowsFolderSettings:
      kind = L"Windows Explorer's folder settings";
      break;
    case ArchiverJunk::None:
      break;
  }
  return L"archiver junk: " + archiveName +
         (entries > 1 ? L" (" + N(entries) + L" entries)" : std::wstring()) + L" is " + kind +
         L", which the installer would put into the game folder: re-zip without it";
}

namespace {

// Quotes the entry's archive name when the walk reached that index; past the walked entries it
// falls back to the 1-based position, so index 4 gives "entry 5".
std::wstring EntryLabel(const ArchiveWalk& walk, std::uint64_t index) {
  if (index < walk.entries.size()) return Quoted(ArchiveName(walk.entries[index]));
  return L"entry " + N(index + 1);
}

// Names the method numbers listed here for the refusal text; any other number reads as "unknown",
// and the caller prints the number beside it.
const wchar_t* MethodName(std::uint16_t method) {
  switch (method) {
    case 1:
      return L"shrink";
    case 6:
      return L"implode";
    case 9:
      return L"Deflate64";
    case 12:
      return L"BZIP2";
    case 14:
      return L"LZMA";
    case 93:
      return L"Zstandard";
    case 95:
      return L"XZ";
    case 98:
      return L"PPMd";
    case 99:
      return L"AES encryption";
    default:
      return L"unknown";
  }
}

// Runs the component check again to word why a path part was refused; cases without their own
// wording fall through to the shared NameReason text.
std::wstring ComponentReason(const std::wstring& component) {
  const NameFault name = CheckNameComponent(component);
  switch (name) {
    case NameFault::Empty:
      return L"has an empty part: a name starting with / (an absolute path) or a doubled /";
    case NameFault::TrailingDotOrSpace:
      // Only "." and ".." get this wording; other names ending in a dot or space use the shared
      // text.
      if (component == L"." || component == L"..") {
        return L"has a \"" + component + L"\" part, which could leave the install folder";
      }
      break;
    case NameFault::ForbiddenCharacter:
      return NameReason(name, component, true, component) +
             L" (a drive letter, or a name made on macOS or Linux)";
    // When the name check finds nothing, the component is first matched against the installer's
    // reserved prefixes. If none matches, it is worded as a device name.
    case NameFault::None:
      for (const wchar_t* prefix : kReservedInstallPrefixes) {
        // The length test keeps the comparison within the component. Only the prefix's length of
        // it is compared, and TRUE makes the match ignore case.
        if (component.size() >= std::wcslen(prefix) &&
            CompareStringOrdinal(component.c_str(), static_cast<int>(std::wcslen(prefix)), prefix,
                                 -1, TRUE) == CSTR_EQUAL) {
          return L"begins with " + Quoted(std::wstring(prefix)) +
                 L", which the installer keeps for its own folders";
        }
      }
      return L"uses " + Quoted(component) + L", a Windows device name";
    default:
      break;
  }
  return NameReason(name, component, true, component);
}

// The count the end record announces against the entries the directory holds.
std::wstring ExplainEntryCount(const ArchiveWalk& walk) {
  // When the walk ended at the list's end, the plain count is shown. Otherwise "only" and the
  // result that stopped the walk qualify it, e.g. "only 3 readable (then: ...)".
  const std::wstring found = walk.endResult == ZipResult::EndOfList
                                 ? N(walk.entries.size())
                                 : L"only " + N(walk.entries.size()) + L" readable (then: " +
                                       Utf8ToWide(DescribeZipResult(walk.endResult)) + L")";
  return L"the archive announces " + Count(walk.end.entryCount, L"entry", L"entries") +
         L" but its central directory holds " + found + L": the archive is damaged; make it again";
}

// A name the installer cannot decode: marked as UTF-8 and not, or longer
// than it takes once decoded.
std::wstring UndecodableNameReason(const ArchiveWalk& walk, std::uint64_t index) {
  const std::wstring entry = L"entry " + EntryLabel(walk, index);
  if (index < walk.entries.size()) {
    const WalkedEntry& walked = walk.entries[index];
    const bool markedUtf8 = (walked.flags & kFlagUtf8Name) != 0;
    // An unmarked name, or a marked one that is valid UTF-8, is worded as too long, using its
    // decoded length. A marked name with invalid bytes, or an index the walk never reached, gets
    // the invalid-UTF-8 wording.
    if (!markedUtf8 || IsValidUtf8(walked.rawName.data(), walked.rawName.size())) {
      return entry + L" has a name of " + N(ArchiveName(walked).size()) +
             L" characters, longer than the " + N(kMaxDecodedNameLength) +
             L" the installer takes: shorten it in the game folder and zip again";
    }
  }
  return entry + L" is marked as UTF-8 but its name is not valid UTF-8: re-zip it";
}

std::wstring EntryFaultReason(const ZipInspectionFault& fault, const ArchiveWalk& walk) {
  const std::wstring entry = L"entry " + EntryLabel(walk, fault.entryIndex);
  switch (fault.fault) {
    case ZipEntryFault::Unreadable:
      // A read that hit the end of the list means the directory ran out before the announced
      // count, so it is explained as a count mismatch.
      if (fault.readResult == ZipResult::EndOfList) return ExplainEntryCount(walk);
      return L"central-directory entry " + N(fault.entryIndex + 1) + L" cannot be read (" +
             Utf8ToWide(DescribeZipResult(fault.readResult)) +
             L"): the archive is damaged; make it again";
    case ZipEntryFault::OtherDisk:
      return entry + L" lies on another part of a split archive: make the package as one file";
    case ZipEntryFault::OutsidePackage:
      return entry +
             L" claims data beyond the end of the file: the file is cut short or "
             L"damaged; make or upload it again";
    case ZipEntryFault::Encrypted:
      return entry + L" is encrypted: make the package without a password";
    case ZipEntryFault::UnsupportedMethod:
      // The printed number and its name both appear, so an "unknown" method can still be
      // identified.
      return entry + L" is compressed with method " + N(fault.method) + L" (" +
             MethodName(fault.method) +
             L"); the installer reads only deflate and stored: "
             L"re-zip with deflate (7-Zip: -mm=Deflate)";
    case ZipEntryFault::BadNameLength:
      return entry +
             L" has an empty name, a name longer than 1039 bytes or a zero byte in "
             L"its name: re-zip it";
    case ZipEntryFault::Link:
      return entry +
             L" is a symbolic link, which the installer never installs: put the file "
             L"itself into the package";
    case ZipEntryFault::SpecialFile:
      return entry +
             L" is neither a file nor a folder (a device, a pipe or a socket): leave "
             L"it out";
    case ZipEntryFault::UndecodableName:
      return UndecodableNameReason(walk, fault.entryIndex);
    case ZipEntryFault::FileNamedAsDirectory:
      return entry + L" is a file whose name ends in /: re-zip it";
    case ZipEntryFault::DirectoryWithData:
      return entry + L" is a folder that carries data: re-zip it";
    case ZipEntryFault::BadComponent:
      return entry + L" " + ComponentReason(fault.component) +
             L": rename it in the game folder and zip again";
    case ZipEntryFault::TotalTooLarge:
      return L"the entries unpack to more than 1099511627776 bytes (1 TiB), the installer's "
             L"limit";
    default:
      break;
  }
  // A fault with no case here gives an empty string.
  return std::wstring();
}

// One distinct top-level name; folder means some entry holds something below it or is a directory
// of that name.
struct TopLevelItem {
  std::wstring name;
  bool folder = false;
};

// The first parts of the names, exactly as written, in order of appearance.
std::vector<TopLevelItem> TopLevelItems(const ArchiveWalk& walk) {
  std::vector<TopLevelItem> items;
  for (const WalkedEntry& entry : walk.entries) {
    // Only names the installer accepted are used. These use backslashes, so the text before the
    // first one is the top-level part; without one, substr takes the whole name.
    if (!entry.nameAccepted) continue;
    const std::wstring& name = entry.info.name;
    const std::size_t slash = name.find(L'\\');
    const std::wstring first = name.substr(0, slash);
    const bool folder = slash != std::wstring::npos || entry.info.isDirectory;
    // Linear search keeps the order of first appearance. Matching is exact, so "Game" and "game"
    // stay two items, which ExplainLayout then points out.
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const TopLevelItem& item) { return item.name == first; });
    if (found == items.end()) {
      items.push_back({first, folder});
    } else {
      // A name first seen as a file and later as a folder's prefix ends as a folder.
      found->folder = found->folder || folder;
    }
  }
  return items;
}

// Folders are shown with a trailing slash.
std::wstring Shown(const TopLevelItem& item) { return item.name + (item.folder ? L"/" : L""); }

// A name the installer reads as code page 437 that, read as the archiver
// meant it, is the launcher.
std::wstring LauncherUnderUnmarkedName(const ArchiveWalk& walk, const std::wstring& launcher) {
  for (const WalkedEntry& entry : walk.entries) {
    const std::string& raw = entry.rawName;
    // Names marked as UTF-8, or plain ASCII, read the same either way and are skipped.
    const bool plainAscii = std::all_of(
        raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if ((entry.flags & kFlagUtf8Name) != 0 || plainAscii) continue;
    std::wstring meant;
    // The intended reading is tried as UTF-8, then as code page 950. With MB_ERR_INVALID_CHARS the
    // sizing call returns 0 on invalid bytes, and such a name is skipped.
    if (IsValidUtf8(raw.data(), raw.size())) {
      meant = Utf8ToWide(raw);
    } else {
      const int length = MultiByteToWideChar(kCodePageBig5, MB_ERR_INVALID_CHARS, raw.data(),
                                             static_cast<int>(raw.size()), nullptr, 0);
      if (length <= 0) continue;
      meant.resize(static_cast<std::size_t>(length));
      MultiByteToWideChar(kCodePageBig5, MB_ERR_INVALID_CHARS, raw.data(),
                          static_cast<int>(raw.size()), meant.data(), length);
    }
    // Slashes become backslashes so the name compares with the launcher path.
    std::replace(meant.begin(), meant.end(), L'/', L'\\');
    // Matches the whole name, or a tail after a backslash, ignoring case: launcher "bin\game.exe"
    // matches "Game\bin\game.exe" but not "Game\xbin\game.exe". The first match ends the search.
    const bool isLauncher =
        EqualIgnoringCase(meant, launcher) ||
        (meant.size() > launcher.size() && meant[meant.size() - launcher.size() - 1] == L'\\' &&
         EqualIgnoringCase(meant.substr(meant.size() - launcher.size()), launcher));
    if (isLauncher) {
      return L"the launcher is in the package as " + Quoted(Slashed(meant)) +
             L", but that name is not marked as UTF-8, so the installer reads it as " +
             Quoted(ArchiveName(entry)) + L": " + kRezipForUtf8;
    }
  }
  return std::wstring();
}

// Works in order. A launcher hidden under an unmarked name wins first, then a launcher entry that
// is a folder or empty. Otherwise it builds a layout reason and ends it with a hint: same-named
// files, else .exe files, else that no .exe exists.
std::wstring ExplainLayout(const ArchiveWalk& walk, const std::wstring& launcher) {
  const std::wstring unmarked = LauncherUnderUnmarkedName(walk, launcher);
  if (!unmarked.empty()) return unmarked;

  const std::vector<TopLevelItem> top = TopLevelItems(walk);
  // With exactly one top-level item that is a folder, the launcher may also sit inside it.
  const bool oneFolder = top.size() == 1 && top[0].folder;
  const std::wstring shownLauncher = Quoted(Slashed(launcher));
  // With no backslash, npos plus 1 wraps to 0 and the whole launcher is the file name;
  // "bin\game.exe" gives "game.exe".
  const std::wstring fileName = launcher.substr(launcher.find_last_of(L'\\') + 1);
  std::vector<std::wstring> sameName;
  std::vector<std::wstring> programs;
  for (const WalkedEntry& entry : walk.entries) {
    if (!entry.nameAccepted) continue;
    const ZipEntryInfo& info = entry.info;
    // Found at its own path, or, with one top-level folder, at that folder's name plus the path.
    const bool atLauncher =
        EqualIgnoringCase(info.name, launcher) ||
        (oneFolder && EqualIgnoringCase(info.name, top[0].name + L"\\" + launcher));
    if (atLauncher && info.isDirectory) {
      return L"the launcher " + shownLauncher +
             L" is a folder in the package, not a file: "
             L"give the game's .exe";
    }
    if (atLauncher && info.size == 0) {
      return L"the launcher " + shownLauncher +
             L" is an empty file (0 bytes) in the package: "
             L"put the real launcher there";
    }
    // Folders and empty files are left out of the hints.
    if (info.isDirectory || info.size == 0) continue;
    const std::wstring last = info.name.substr(info.name.find_last_of(L'\\') + 1);
    if (EqualIgnoringCase(last, fileName)) sameName.push_back(Slashed(info.name));
    // Only names longer than ".exe" itself, ending in it with case ignored, count as programs.
    if (last.size() > 4 && EqualIgnoringCase(last.substr(last.size() - 4), L".exe")) {
      programs.push_back(Slashed(info.name));
    }
  }

  std::wstring reason;
  // The wording depends on the layout: one folder, one top-level file, or several items.
  if (oneFolder) {
    reason = L"the launcher " + shownLauncher +
             L" is neither at the top of the package nor inside its one top-level folder " +
             Shown(top[0]);
  } else if (top.size() == 1) {
    reason = L"the launcher " + shownLauncher + L" is not at that path in the package";
  } else {
    std::vector<std::wstring> names;
    std::vector<std::wstring> junk;
    for (const TopLevelItem& item : top) {
      names.push_back(Shown(item));
      if (JunkOf(item.name) != ArchiverJunk::None) junk.push_back(Shown(item));
    }
    reason = L"the launcher " + shownLauncher + L" is not at that path, and the package has " +
             N(top.size()) + L" top-level items (" + ListOf(names) +
             L"), so no single game folder is taken off the front";
    // TopLevelItems kept case variants apart, so each pair equal when case is ignored is named
    // here.
    for (std::size_t i = 0; i < top.size(); ++i) {
      for (std::size_t j = i + 1; j < top.size(); ++j) {
        if (EqualIgnoringCase(top[i].name, top[j].name)) {
          reason += L"; " + Shown(top[i]) + L" and " + Shown(top[j]) +
                    L" differ only in letter case and count as two";
        }
      }
    }
    // When all top-level items but one are junk, removing the junk would leave one. That advice
    // ends the reason, and the file hints are not added.
    if (!junk.empty() && junk.size() + 1 == top.size()) {
      return reason + L"; the archiver junk " + ListOf(junk) +
             L" makes them more than one: re-zip without it";
    }
  }
  // A file carrying the launcher's file name is the better hint, so it is preferred over the list
  // of .exe files.
  if (!sameName.empty()) {
    return reason + L": the package has " + ListOf(sameName) + L"; give that path as the launcher";
  }
  if (!programs.empty()) {
    return reason + L": its .exe files are " + ListOf(programs) +
           L"; give the game's as the launcher";
  }
  return reason + L": the package has no .exe file; zip the game's folder with its launcher";
}

}  // namespace

// Picks the explanation by the installer's refusal message; a message not matched here gives an
// empty string.
std::wstring ExplainPackageRefusal(const std::wstring& message, const ZipInspectionFault& fault,
                                   const ArchiveWalk& walk, const Manifest& manifest,
                                   const std::wstring& stageDirectory) {
  if (message == kMsgZipOpenFailed) {
    return L"the file is not a ZIP archive the installer can read (" +
           Utf8ToWide(DescribeZipResult(walk.openResult)) +
           L"): make the package again with a ZIP archiver";
  }
  if (message == kMsgZipStructureInvalid) {
    const ZipEndInfo& end = walk.end;
    // All three counts zero reads as empty; more entries than the limit, all on this disk, reads
    // as too many; any other structure fault is put down to a split archive.
    if (end.entryCount == 0 && end.entriesOnDisk == 0 && end.diskNumber == 0) {
      return L"the archive holds no entries: zip the game's folder, with its launcher, again";
    }
    if (end.entryCount > kMaxZipEntries && end.entriesOnDisk == end.entryCount) {
      return L"the archive holds " + N(end.entryCount) + L" entries, more than the " +
             N(kMaxZipEntries) + L" the installer takes: pack the game into fewer files";
    }
    return L"the archive is split into parts (disk " + N(end.diskNumber) +
           L"): make the package as one ZIP file";
  }
  if (message == kMsgZipUnsupportedEntry || message == kMsgZipTooLarge) {
    return EntryFaultReason(fault, walk);
  }
  if (message == kMsgZipEntryCountMismatch) return ExplainEntryCount(walk);
  if (message == kMsgZipLayoutOrLauncher) return ExplainLayout(walk, manifest.launcher);
  if (message == kMsgExtractPathTooLong) {
    // With length 265 and limit 260, it reports 259 allowed and asks to shorten by 6 characters
    // (265 - 260 + 1).
    return Quoted(Slashed(fault.path)) + L" makes a path of " + N(fault.length) +
           L" characters while installing, and Windows allows " + N(fault.limit - 1) +
           L" (the installer extracts into " + stageDirectory + L", " + N(stageDirectory.size()) +
           L" characters, inside its default folder " + PlayersDefaultFolder() +
           L"): shorten the folder and file names in the package by at least " +
           Count(fault.length - fault.limit + 1, L"character", L"characters");
  }
  if (message == kMsgZipImpliedDirectoryConflict || message == kMsgZipPathConflict) {
    const std::wstring path = Quoted(Slashed(fault.path));
    // An empty existingPath marks going over the path limit rather than a clash.
    if (fault.existingPath.empty()) {
      return L"the archive holds more than " + N(kMaxPathTreePaths) +
             L" files and folders, the installer's limit: pack the game into fewer files";
    }
    // Differing spellings mean a clash of letter case only. An identical path is worded by which
    // message came.
    if (fault.existingPath != fault.path) {
      return path + L" and " + Quoted(Slashed(fault.existingPath)) +
             L" differ only in letter case, which Windows takes for one name: rename one and "
             L"zip again";
    }
    return message == kMsgZipImpliedDirectoryConflict
               ? path +
                     L" is a file in one entry and a folder in another: rename one and zip "
                     L"again"
               : path +
                     L" is in the archive twice, or as both a file and a folder: zip the "
                     L"game's folder again";
  }
  return std::wstring();
}

namespace {

// Shared tail for data faults.
const wchar_t kRemakePackage[] =
    L": the package is damaged (a changed byte, or a copy cut short); make it again from the "
    L"game's folder, and check the very file you upload";

// Eight zero-padded lowercase hex digits, so 0x1a2b gives "00001a2b"; the buffer holds the 8
// digits and the terminator.
std::wstring Hex(std::uint32_t value) {
  wchar_t text[9];
  swprintf(text, 9, L"%08x", value);
  return text;
}

}  // namespace

std::wstring ExplainDataFault(const EntryDataCheck& check, const ArchiveWalk& walk) {
  const std::wstring entry = L"entry " + EntryLabel(walk, check.entryIndex);
  const std::wstring result = Utf8ToWide(DescribeZipResult(check.result));
  switch (check.fault) {
    case EntryDataFault::Unpositioned:
      return L"central-directory entry " + N(check.entryIndex + 1) + L" cannot be read (" + result +
             L")" + kRemakePackage;
    case EntryDataFault::HeaderUnreadable:
      return entry + L": its local header cannot be read (" + result + L")" + kRemakePackage;
    case EntryDataFault::HeadersDisagree:
      // header names the field that disagreed; when null, the text says "value".
      return entry + L": its local header gives another " +
             Utf8ToWide(check.header != nullptr ? check.header : "value") +
             L" than the central directory" + kRemakePackage;
    case EntryDataFault::DataUnreadable:
      return entry + L": its data cannot be read after " + N(check.produced) + L" bytes (" +
             result + L")" + kRemakePackage;
    case EntryDataFault::DataInDirectory:
      return entry + L" is a folder, yet its entry carries data: re-zip the game's folder";
    case EntryDataFault::TooMuchData:
      return entry + L" unpacks to more than the " + N(check.expected) +
             L" bytes the central directory gives" + kRemakePackage;
    case EntryDataFault::UnconsumedBytes:
      return entry + L": its compressed data ends after " + N(check.consumed) + L" of its " +
             N(check.stored) + L" stored bytes" + kRemakePackage;
    case EntryDataFault::DataDescriptor:
      return entry +
             L": the data descriptor after its data is missing or does not match the central "
             L"directory" +
             kRemakePackage;
    case EntryDataFault::TooLittleData:
      return entry + L" unpacks to " + N(check.produced) + L" bytes, the central directory says " +
             N(check.expected) + kRemakePackage;
    case EntryDataFault::CrcMismatch:
      return entry + L": its data has CRC-32 " + Hex(check.crc) + L", the central directory says " +
             Hex(check.expectedCrc) + kRemakePackage;
    case EntryDataFault::CloseFailed:
      return entry + L": " + result + kRemakePackage;
    case EntryDataFault::None:
      break;
  }
  // None, and any fault without a case, fall back to this generic line.
  return entry + L" fails the installer's check of its data" + kRemakePackage;
}
