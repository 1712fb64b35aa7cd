// One read-only pass over the central directory, independent of the
// inspection, so that warnings can be given for a package it refuses.
#include "publish/ArchiveWalk.h"

#include "core/Utf8.h"

namespace {

// The code page used for names that are not marked as UTF-8.
constexpr UINT kCodePage437 = 437;

// `b` is null-terminated, given as length -1. The comparison is ordinal with case ignored.
bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

ArchiverJunk JunkOf(const std::wstring& component) {
  // The macOS names are matched with exact case, the Windows ones ignoring case.
  if (component == L"__MACOSX") return ArchiverJunk::MacFolder;
  // The name must be longer than "._" itself, so a bare "._" is not junk.
  if (component.size() > 2 && component.compare(0, 2, L"._") == 0) {
    return ArchiverJunk::AppleDouble;
  }
  if (component == L".DS_Store") return ArchiverJunk::MacFinder;
  if (EqualsIgnoringCase(component, L"Thumbs.db")) return ArchiverJunk::WindowsThumbnails;
  if (EqualsIgnoringCase(component, L"desktop.ini")) return ArchiverJunk::WindowsFolderSettings;
  return ArchiverJunk::None;
}

void WalkArchive(HANDLE package, ArchiveWalk& walk) {
  ZipArchive archive;
  walk.openResult = archive.Open(package);
  if (walk.openResult != ZipResult::Ok) return;
  walk.end = archive.EndInfo();
  ZipResult position = archive.GoToFirstEntry();
  // The `<=` lets one entry past kMaxZipEntries be collected. When the walk stops there, endResult
  // keeps Ok rather than EndOfList, which is how an overlong directory shows.
  while (position == ZipResult::Ok && walk.entries.size() <= kMaxZipEntries) {
    const ZipCentralEntry& central = *archive.CurrentEntry();
    WalkedEntry entry;
    entry.rawName = central.name;
    entry.flags = central.flags;
    std::wstring component;
    // The component the name rule fills is not used here; only the verdict and `info` are kept.
    entry.nameAccepted = CheckEntryName(central, entry.info, component) == ZipEntryFault::None;
    walk.entries.push_back(std::move(entry));
    position = archive.GoToNextEntry();
  }
  walk.endResult = position;
}

std::wstring ArchiveName(const WalkedEntry& entry) {
  const std::string& raw = entry.rawName;
  std::wstring name;
  // A name marked UTF-8 whose bytes are not valid UTF-8 falls back to code page 437.
  if ((entry.flags & kFlagUtf8Name) != 0 && IsValidUtf8(raw.data(), raw.size())) {
    name = Utf8ToWide(raw);
  } else if (!raw.empty()) {
    // The first call measures and the second fills. A length of zero or less leaves the name
    // empty.
    const int length =
        MultiByteToWideChar(kCodePage437, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
    name.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (length > 0) {
      MultiByteToWideChar(kCodePage437, 0, raw.data(), static_cast<int>(raw.size()), name.data(),
                          length);
    }
  }
  // A terminal must not act on what an archive put in a name.
  for (wchar_t& c : name) {
    // This applies to both decodings, and only C0 controls and DEL are replaced.
    if (c < 0x20 || c == 0x7F) c = L'?';
  }
  return name;
}
