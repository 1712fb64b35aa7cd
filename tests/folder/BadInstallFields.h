// The game's fields that the install record and the move-in journal both
// carry (digest, version, launcher, items), each changed one way into what
// no installer writes. Both readers must refuse every row even under a right
// digest, and both writers must refuse to write it: one table, so that the
// two can never again accept different things.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/RecordFields.h"
#include "core/Utf8.h"
#include "folder/InstallRecord.h"

struct BadInstallFields {
  const char* what;
  std::function<void(InstallRecord&)> change;
};

// Rows for fields that start as a launcher bin\start.exe among the items
// bin, 資料 and readme.txt.
inline const std::vector<BadInstallFields>& BadInstallFieldCases() {
  static const std::vector<BadInstallFields> cases = {
      {"a name climbing out", [](InstallRecord& r) { r.items[0] = L".."; }},
      {"a name with a separator", [](InstallRecord& r) { r.items[0] = L"bin\\..\\..\\x"; }},
      {"a drive-relative name", [](InstallRecord& r) { r.items[0] = L"C:x"; }},
      {"the installer's own folder", [](InstallRecord& r) { r.items[0] = L".mure-installer-x"; }},
      {"a stage's name", [](InstallRecord& r) { r.items[1] = L".mure-stage-x"; }},
      {"a device name", [](InstallRecord& r) { r.items[0] = L"NUL.txt"; }},
      {"an empty name", [](InstallRecord& r) { r.items[0] = L""; }},
      {"a name of 256 characters", [](InstallRecord& r) { r.items[2] = std::wstring(256, L'x'); }},
      {"one item twice", [](InstallRecord& r) { r.items[2] = L"BIN"; }},
      {"no items", [](InstallRecord& r) { r.items.clear(); }},
      {"a launcher outside", [](InstallRecord& r) { r.launcherRelativePath = L"..\\evil.exe"; }},
      {"a launcher in no item", [](InstallRecord& r) { r.launcherRelativePath = L"other\\a.exe"; }},
      {"an empty launcher", [](InstallRecord& r) { r.launcherRelativePath = L""; }},
      {"an absolute launcher",
       [](InstallRecord& r) { r.launcherRelativePath = L"C:\\bin\\start.exe"; }},
      {"a digest in capitals", [](InstallRecord& r) { r.packageSha256 = std::string(64, 'A'); }},
      {"a short digest", [](InstallRecord& r) { r.packageSha256 = std::string(63, 'a'); }},
      {"no digest", [](InstallRecord& r) { r.packageSha256.clear(); }},
      {"a version with a line feed", [](InstallRecord& r) { r.version = "1.4\nfake line"; }},
      {"a version with a carriage return", [](InstallRecord& r) { r.version = "1.4\r"; }},
      {"a version with a tab", [](InstallRecord& r) { r.version = "1.4\tx"; }},
      {"a version with a NUL", [](InstallRecord& r) { r.version = std::string("1.4\0x", 5); }},
      {"a version of 129 bytes", [](InstallRecord& r) { r.version = std::string(129, 'v'); }},
  };
  return cases;
}

// The fields as a careless or hostile writer lays them out, by hand, in the
// order both files keep them.
inline std::string HandWrittenInstallFields(const InstallRecord& fields) {
  std::string out;
  PutField(out, fields.packageSha256);
  PutField(out, fields.version);
  PutField(out, WideToUtf8(fields.launcherRelativePath));
  PutU32(out, static_cast<std::uint32_t>(fields.items.size()));
  for (const std::wstring& item : fields.items) PutField(out, WideToUtf8(item));
  return out;
}
