// Small helpers shared by the test programs: whole-file reads and writes,
// folder listings and removal, deterministic bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/UniqueHandles.h"

// Removes a file or a folder tree; true when nothing is left.
bool RemoveTree(const std::wstring& path);

// Deterministic bytes that do not compress and differ per seed.
std::string PackageBytes(std::uint64_t size, std::uint32_t seed);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);

// Creates or replaces a file with exactly these bytes.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);

bool FileExists(const std::wstring& path);

// Names in a folder, without "." and "..", sorted.
std::vector<std::wstring> ListFolder(const std::wstring& folder);
// Holds a file open the way a virus scanner or an indexer does right after
// the file was written (reading, by default with read and write sharing but
// no delete sharing; some share nothing), and lets go of it from a second
// thread after `milliseconds`.
class ScannerHold {
 public:
  ScannerHold(const std::wstring& path, DWORD milliseconds,
              DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE);
  ~ScannerHold();  // waits for the release
  ScannerHold(const ScannerHold&) = delete;
  ScannerHold& operator=(const ScannerHold&) = delete;

  bool holding() const { return holding_; }  // whether the file could be opened

 private:
  UniqueHandle file_;
  bool holding_ = false;
  std::thread releaser_;
};

// Signals an event from a second thread after `milliseconds`, as a player
// pressing pause at that moment would; 0 never signals. Waits for the thread.
class DelayedSignal {
 public:
  DelayedSignal(HANDLE event, DWORD milliseconds);
  ~DelayedSignal();
  DelayedSignal(const DelayedSignal&) = delete;
  DelayedSignal& operator=(const DelayedSignal&) = delete;

 private:
  std::thread thread_;
};
