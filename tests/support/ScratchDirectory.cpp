// Scratch folders on the sandbox drive, removed when their test ends.
#include "tests/support/ScratchDirectory.h"

#include <objbase.h>
#include <windows.h>

#include "tests/support/TestEnvironment.h"

namespace {

// An empty result makes the constructor return early, so no folder is made and path() stays empty.
std::wstring GuidText() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return L"";
  wchar_t text[40] = {};
  if (StringFromGUID2(guid, text, 40) == 0) return L"";
  return text;
}

// Makes every folder of `path` below the drive root.
bool MakeFolders(const std::wstring& path) {
  // The search starts at index 3 to skip the separator after the drive letter, so for I:\a\b it
  // first makes I:\a; failures here are ignored because these folders may already exist.
  for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos;
       at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  // Only the last folder decides the result, and it fails if that folder already exists.
  return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

}  // namespace

ScratchDirectory::ScratchDirectory(const std::wstring& tag, Naming naming) {
  std::wstring path = L"I:\\" + tag;
  if (naming == Unique) {
    const std::wstring guid = GuidText();
    if (guid.empty()) return;
    path += L"-" + guid;
  } else {
    // Clears leftovers first, since MakeFolders reports failure for a folder that is already
    // there.
    RemoveTree(path);
  }
  if (MakeFolders(path)) path_ = path;
}

ScratchDirectory::~ScratchDirectory() {
  if (!path_.empty()) RemoveTree(path_);
}

std::wstring ScratchDirectory::In(const std::wstring& name) const { return path_ + L"\\" + name; }
