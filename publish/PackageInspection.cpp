// Inspection of a package file with the install job's own steps, into an
// empty folder. Nothing is extracted.
#include "publish/PackageInspection.h"

#include <algorithm>
#include <memory>

#include "core/ReservedNames.h"
#include "core/UniqueHandles.h"
#include "install/InstallDirectoryRules.h"
#include "install/PathUtils.h"
#include "install/ZipArchive.h"
#include "install/ZipInspection.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"

namespace {

constexpr wchar_t kScratchPrefix[] = L"talvoria-publish-";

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

// The installer reads a name without the UTF-8 flag as code page 437, as
// it must. An archiver that writes UTF-8 names without the flag (Info-ZIP
// on Linux does) thus ships files under garbled names: one warning per name
// that will not be plain ASCII, with the name the installer will write.
void WarnAboutCodePage437Names(ZipArchive& archive, const ZipInspection& inspection) {
  ZipResult position = archive.GoToFirstEntry();
  for (const ZipEntryInfo& info : inspection.entries) {
    const ZipCentralEntry* entry = position == ZipResult::Ok ? archive.CurrentEntry() : nullptr;
    if (entry == nullptr) return;
    const bool markedUtf8 = (entry->flags & kFlagUtf8Name) != 0;
    const bool plainAscii = std::all_of(info.name.begin(), info.name.end(),
                                        [](wchar_t c) { return c < 0x80; });
    if (!markedUtf8 && !plainAscii) PrintLine(kPublishCodePage437Name + info.name);
    position = archive.GoToNextEntry();
  }
}

}  // namespace

int InspectPackageFile(const std::wstring& packagePath, const Manifest& manifest, HANDLE stop) {
  UniqueHandle package(CreateFileW(packagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!package) {
    return InputError(kPublishCannotRead + packagePath + WindowsErrorSuffix(GetLastError()));
  }
  ScratchInstallDirectory directory;
  std::wstring stageName;
  if (!directory.Create() || !MakeUniqueName(kStageDirectoryPrefix, stageName)) {
    PrintLine(kPublishScratchFailed);
    return ExitRefused;
  }
  const std::wstring stagePath = JoinPath(directory.path(), stageName);

  ZipInspection inspection;
  std::wstring message;
  const std::unique_ptr<ZipArchive> archive = OpenAndInspectPackage(
      package.get(), manifest, directory.path(), stagePath, stop, inspection, message);
  if (!archive) {
    PrintLine(message);
    return ExitRefused;
  }
  WarnAboutCodePage437Names(*archive, inspection);
  return ExitAccepted;
}
