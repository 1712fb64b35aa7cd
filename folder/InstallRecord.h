// The install record: the installer's one account of the game it installed
// in a folder. Written at the successful end of a move-in, it names the
// package, its version, the launcher and every top-level item the install
// created; nothing else decides that an item of the folder is the
// installer's, or that the game stands there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Also the part of the move-in journal's head that the record is written
// from.
struct InstallRecord {
  std::string packageSha256;          // 64 lowercase hex digits
  std::string version;                // the manifest's version text (UTF-8), may be empty
  std::wstring launcherRelativePath;  // inside the install directory, '\' separated
  std::vector<std::wstring> items;    // the top-level names the install created
};

// The limits of what the install record and the move-in journal carry
// (the version's is the manifest's, kMaxVersionBytes): more top-level items
// than any package the installer accepts can carry, and names and paths
// longer than any the inspection lets through.
inline constexpr std::uint32_t kMaxRecordedItems = 100000;
inline constexpr std::uint32_t kMaxRecordedPathBytes = 4096;
inline constexpr std::uint32_t kMaxRecordedNameBytes = 1024;

// What the record and the journal both vouch for: a package's digest (64
// lowercase hex digits), its version text, and a launcher inside one of the
// top-level items, each a plain name inside the install folder, within the
// limits, none twice (ignoring case). Two entries for one name would let one
// object be moved or claimed twice; a launcher outside every item would
// point the shortcut at what no install placed.
bool IsRecordableInstall(const InstallRecord& fields);

class FieldReader;

// The fields both write in the same order and form: the digest, the version,
// the launcher and the count of items followed by the items. The reader
// holds them to the limits above; IsRecordableInstall judges the whole.
void PutInstallFields(std::string& out, const InstallRecord& fields);
bool ReadInstallFields(FieldReader& reader, InstallRecord& fields);

// The bytes of a record file: magic "MIR1", the fields, and the SHA-256 of
// everything before it as 64 lowercase hex digits. False when a field is
// over its limit or SHA-256 is unavailable: what is written can always be
// read back.
bool SerializeInstallRecord(const InstallRecord& record, std::string& bytes);

// False for anything damaged, truncated, over a limit or naming anything but
// plain relative names inside the install directory.
bool ParseInstallRecord(const std::string& bytes, InstallRecord& record);

enum class InstallRecordState { Absent, Damaged, Loaded };

// Reads the record of an install directory. A sibling left by a save cut
// short is ignored: the record is only ever the old one or the new one.
InstallRecordState LoadInstallRecord(const std::wstring& installDirectory, InstallRecord& record);

// Writes the record as a sibling, flushes it and moves it over the record.
// On failure GetLastError() holds the reason and the old record stands.
bool SaveInstallRecord(const std::wstring& installDirectory, const InstallRecord& record);
