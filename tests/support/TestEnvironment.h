// Small helpers shared by the test programs: scratch folders on the test
// prefix's sandbox drive and whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

// A fresh, empty folder I:\<name> (whatever was there is removed first).
std::wstring FreshDirectory(const std::wstring& name);

// Removes a file or a folder tree; true when nothing is left.
bool RemoveTree(const std::wstring& path);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);

// Creates or replaces a file with exactly these bytes.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);

bool FileExists(const std::wstring& path);

// Names in a folder, without "." and "..", sorted.
std::vector<std::wstring> ListFolder(const std::wstring& folder);
