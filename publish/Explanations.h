// The operator's English beside the installer's Chinese: for every refusal
// the reason and the fix, for every warning what the installer will do
// without a word. All of that wording lives in ManifestExplanations.cpp,
// PackageExplanations.cpp and SourceExplanations.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Manifest.h"
#include "install/Extraction.h"
#include "install/ZipInspection.h"
#include "net/ManifestDiagnosis.h"
#include "net/ManifestFetch.h"
#include "net/MirrorProbe.h"
#include "publish/ArchiveWalk.h"
#include "publish/CertificateCheck.h"

// ---- the manifest ---------------------------------------------------------------

// Why the parser refused the document (body: the document, for line and column).
std::wstring ExplainManifestRefusal(const ManifestDiagnosis& diagnosis, const std::string& body);

// Why one field breaks its rule.
std::wstring ExplainFieldFault(const ManifestFieldFault& fault);

// What an accepted (or partly read) document holds in vain, one text each.
std::vector<std::wstring> ManifestWarnings(const ManifestDiagnosis& diagnosis,
                                           const Manifest& manifest);

// A Discord link the installer would drop, given to manifest make.
std::wstring ExplainDroppedDiscord(const ManifestFieldFault& fault);

// manifest make: an option that repeats another source.
std::wstring DuplicateSourceWarning(const std::string& url);

// manifest check --package: the file against the manifest.
std::wstring ExplainSizeMismatch(std::uint64_t fileSize, std::uint64_t manifestSize);
std::wstring ExplainSha256Mismatch(const std::string& fileSha256,
                                   const std::string& manifestSha256);
std::wstring ExplainChunkMismatch(std::size_t index, std::uint64_t packageSize,
                                  const std::string& fileSha256, const std::string& manifestSha256);
std::wstring ZipNameWarning(const std::wstring& zipName, const std::wstring& fileName);
// manifest make: a package file whose name does not end in .zip.
std::wstring UnzippedNameWarning(const std::wstring& fileName, const std::wstring& zipName);

// ---- the package ------------------------------------------------------------------

// What the package's names do that the installer will not say.
std::wstring UnmarkedNameWarning(const std::wstring& installedName);
std::wstring JunkWarning(const std::wstring& archiveName, ArchiverJunk junk, std::size_t entries);

// Why the inspection refused the package, from its fault and the tool's own
// walk over the central directory. `stageDirectory`: where it would extract.
std::wstring ExplainPackageRefusal(const std::wstring& message, const ZipInspectionFault& fault,
                                   const ArchiveWalk& walk, const Manifest& manifest,
                                   const std::wstring& stageDirectory);

// Why the extraction's data test refused an entry: the entry and the check.
std::wstring ExplainDataFault(const EntryDataCheck& check, const ArchiveWalk& walk);

// ---- download sources ---------------------------------------------------------------

// The response a probe saw: "HTTP 206, Content-Range: ..., ETag: ...".
std::wstring DescribeResponse(const ProbeObservation& seen);

// Why a probe failed, from what it saw; for a certificate that failed
// verification, from the second look at it when there was one.
std::wstring ExplainProbeFailure(const ProbeObservation& seen, const Manifest& manifest,
                                 const std::wstring& message,
                                 const CertificateLook* certificate = nullptr);

// mirrors check --download: a transfer that did not bring the bytes asked
// for, and a whole file with another SHA-256.
std::wstring ExplainServedBytes(std::int32_t status, std::uint64_t received, CURLcode code);
std::wstring ExplainServedSha256(const std::string& servedSha256,
                                 const std::string& manifestSha256);

// Why the certificate failed: untrusted, or for another host, and its names.
std::wstring ExplainCertificate(const CertificateLook& look);

// Why fetching a manifest from its address failed.
std::wstring ExplainDocumentFailure(const DocumentObservation& seen, const std::wstring& message,
                                    const CertificateLook* certificate);

// Addresses in the manifest that players' installers cannot use: an IP
// address, a loopback name, an empty label in the host. One text each.
std::vector<std::wstring> AddressWarnings(const Manifest& manifest);

// A usable source that serves no verifiable ranges.
std::wstring WholeFileWarning(std::size_t sourceNumber, const ProbeObservation& seen);

// ---- install ---------------------------------------------------------------------------

// A downloaded package whose SHA-256 is not the manifest's.
std::wstring ExplainDownloadedSha256(const std::string& manifestSha256);

// Where the installer's message of a headless install points the operator.
std::wstring ExplainInstallRefusal(const std::wstring& message,
                                   const CertificateLook* certificate = nullptr);
