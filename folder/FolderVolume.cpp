// The install folder's volume facts, read from the drive's root and, for
// the bytes this user may write, from the folder itself (quotas apply).
#include "folder/FolderVolume.h"

#include <windows.h>

bool ReadVolumeFacts(const std::wstring& installDirectory, VolumeFacts& facts) {
  if (installDirectory.empty()) return false;
  const std::wstring root = installDirectory.substr(0, 1) + L":\\";
  wchar_t fileSystem[32] = {};
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                             static_cast<DWORD>(sizeof fileSystem / sizeof fileSystem[0]))) {
    return false;
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters)) {
    return false;
  }
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(installDirectory.c_str(), &available, nullptr, nullptr)) return false;
  facts.fileSystemName = fileSystem;
  facts.sectorsPerCluster = sectorsPerCluster;
  facts.bytesPerSector = bytesPerSector;
  facts.availableBytes = available.QuadPart;
  return true;
}
