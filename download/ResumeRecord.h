// The resume record: which parts of package.part are secured, tied to one
// package by its identity, replaced atomically and checked by its own SHA-256.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ChunkPlan.h"
#include "core/Manifest.h"
#include "download/DownloadCache.h"

struct ProbeResult;

inline constexpr char kChunkPending = '0';
inline constexpr char kChunkVerified = '1';

struct ResumeRecord {
  std::string sourceUrl;                   // the manifest entry the data came from
  std::string effectiveUrl;                // where that entry's probe ended
  std::string etag;                        // strong entity tag, or empty
  std::string chunkStates;                 // one '0' or '1' per chunk
  std::vector<std::uint32_t> partialBytes; // bytes stored from a '0' chunk's start

  bool empty() const { return chunkStates.empty(); }
};

inline constexpr std::size_t kMinRecordFileSize = 68;
inline constexpr std::size_t kMaxRecordFileSize = 94208;

std::uint64_t CountDoneBytes(const ResumeRecord& record, std::uint64_t size);
std::uint64_t FirstMissingOffset(const ResumeRecord& record);
void ResetResumeRecord(ResumeRecord& record, std::uint32_t chunkCount);
// Whether the probe answers for the copy the record's bytes came from: the
// same strong entity tag, from the same manifest entry (wherever it redirects
// now) or from the same address.
bool RecordMatchesProbe(const ResumeRecord& record, const ProbeResult& probe);
// Whether the newer record continues the older one: the same copy, as above,
// and nothing the older one holds is missing from it.
bool IsRecordMoreAdvanced(const ResumeRecord& older, const ResumeRecord& newer);

// The bytes of a record file in the current (MRD2) form, trailer included.
bool SerializeResumeRecord(const std::string& identity, const ResumeRecord& record,
                           std::string& bytes);

// True with a record (empty when the file is absent, damaged or foreign), or
// false with a message when the file could not be read at all.
bool ReadResumeFile(const DownloadCache& cache, const wchar_t* fileName,
                    const Manifest& manifest, ResumeRecord& record, std::wstring& message);

// The same from the file's bytes: an unusable record comes back empty;
// false only when SHA-256 itself is unavailable.
bool DecodeResumeRecord(const std::string& bytes, const std::string& identity,
                        std::uint64_t size, ResumeRecord& record, std::wstring& message);

bool LoadResumeRecord(const DownloadCache& cache, const Manifest& manifest, ResumeRecord& record,
                      std::wstring& message, bool promote);

// Flushes the package data first, so the record never claims bytes that are
// not on disk, then replaces progress.dat through progress.new.
bool SaveResumeRecord(const DownloadCache& cache, HANDLE packagePart, const ResumeRecord& record,
                      std::wstring& message);
