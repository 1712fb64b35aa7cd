// The installer's own small files (records, journals, the cache's files):
// opened without following a link and accepted only as a plain file with a
// single name; replaced whole through a flushed sibling; read whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/UniqueHandles.h"

// Opens without following links, without sharing unless `share` says so;
// accepts only a regular file with exactly one link, else fails with
// ERROR_ACCESS_DENIED as last error.
bool OpenPlainFile(UniqueHandle& holder, const std::wstring& path, DWORD access,
                   DWORD disposition, DWORD share = 0);

// Truncates an open file and writes the bytes from its start, then flushes
// them: the file then holds exactly those bytes, for good. On failure
// GetLastError() holds the reason (a short write reads ERROR_WRITE_FAULT).
bool WriteWholeAndFlush(HANDLE file, const std::string& bytes);

// Which step of a replacement failed, and the Windows error behind it, so
// that each caller can word its own message.
enum class ReplaceStep { Written, Write, Move };

struct ReplaceResult {
  ReplaceStep step = ReplaceStep::Written;
  DWORD error = ERROR_SUCCESS;
  bool ok() const { return step == ReplaceStep::Written; }
};

// Writes the bytes to the sibling, flushes them and moves the sibling over
// the file (waiting out a scanner's brief hold), so that the file is always
// either the old one or the new one whole, and never names bytes a power cut
// could still take back. A sibling that could not be moved stays, whole and
// flushed: a reader that knows its name may take it up.
ReplaceResult ReplaceFileAtomically(const std::wstring& path, const std::wstring& siblingPath,
                                    const std::string& bytes);

enum class SmallFileRead { Absent, Unreadable, Read };

// Reads a plain file of at most maxBytes whole. Absent only when the file is
// certainly not there; anything else that stops the read is Unreadable.
SmallFileRead ReadSmallFile(const std::wstring& path, std::uint64_t maxBytes, std::string& bytes);
