// The volume an install folder lies on, as it reports itself: its file
// system (FAT's file-size limit), its cluster size and the bytes this user
// may still write. What fits there is judged by whoever knows what is to be
// written (the install job's volume check).
#pragma once

#include <cstdint>
#include <string>

struct VolumeFacts {
  std::wstring fileSystemName;
  std::uint64_t sectorsPerCluster = 0;
  std::uint64_t bytesPerSector = 0;
  std::uint64_t availableBytes = 0;  // free bytes available to this user
};

// Asks the volume of the install folder (a drive-letter path) for its facts.
bool ReadVolumeFacts(const std::wstring& installDirectory, VolumeFacts& facts);
