// manifest check, manifest make and manifest digests: the installer's parser
// on a manifest (a file, or what its address serves), a package's manifest,
// written only once that parser, the ZIP inspection and the data test accept
// it, and the digests a hand-written manifest needs.
#include "publish/PublishCommands.h"

#include <cstdint>
#include <vector>

#include "core/ChunkPlan.h"
#include "core/PlainFile.h"
#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "download/DownloadMessages.h"
#include "net/HttpsTransfer.h"
#include "net/ManifestFetch.h"
#include "net/ManifestParser.h"
#include "net/NetMessages.h"
#include "net/UrlRules.h"
#include "publish/CertificateCheck.h"
#include "publish/Explanations.h"
#include "publish/PackageDigests.h"
#include "publish/PackageInspection.h"
#include "publish/PublishMessages.h"
#include "publish/PublishSupport.h"
#include "rapidjson/prettywriter.h"
#include "rapidjson/stringbuffer.h"

namespace {

// What the installer would say of a document longer than its fetch takes.
int RefuseOversizedDocument() { return Refuse(kMsgFetchBadResponse, kPublishManifestTooLarge); }

// The installer's parser on a document, with the operator's warnings first
// and the reason after a refusal.
int ParseAsInstaller(const std::string& body, Findings& findings, Manifest& manifest) {
  ManifestDiagnosis diagnosis;
  std::wstring message;
  const bool parsed = ParseManifest(body, manifest, message, diagnosis);
  for (const std::wstring& warning : ManifestWarnings(diagnosis, manifest)) {
    Warn(findings, warning);
  }
  if (!parsed) return Refuse(message, ExplainManifestRefusal(diagnosis, body));
  return ExitAccepted;
}

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

// What the installer will make of an accepted manifest.
Facts ManifestFacts(const Manifest& manifest) {
  Facts facts;
  facts.Add(kPublishVersionLabel + Wide(manifest.version), "version", Json::Utf8(manifest.version));
  facts.Add(kPublishPackageLabel + manifest.zip_name + L", " + std::to_wstring(manifest.size) +
                kPublishBytes + kPublishSha256Label + Wide(manifest.sha256),
            "package",
            Json::Object()
                .Set("zip_name", Json::Text(manifest.zip_name))
                .Set("size", Json::Number(manifest.size))
                .Set("sha256", Json::Utf8(manifest.sha256)));
  facts.Add(kPublishChunkDigestsLabel +
                (manifest.chunk_sha256.empty()
                     ? std::wstring(kPublishChunkDigestsNone)
                     : std::to_wstring(manifest.chunk_sha256.size()) + kPublishChunkDigestsEach),
            "chunk_digests", Json::Number(manifest.chunk_sha256.size()));
  Json sources = Json::Array();
  for (std::size_t i = 0; i < manifest.mirrors.size(); ++i) {
    facts.Line(kPublishSourceLabel + std::to_wstring(i + 1) + L": " + Wide(manifest.mirrors[i]));
    sources.Push(Json::Utf8(manifest.mirrors[i]));
  }
  facts.Member("sources", sources);
  facts.Add(kPublishLauncherLabel + manifest.launcher, "launcher", Json::Text(manifest.launcher));
  facts.Add(kPublishConnectionsLabel + std::to_wstring(manifest.connections), "connections",
            Json::Number(manifest.connections));
  facts.Add(kPublishDiscordLabel +
                (manifest.discord.empty() ? std::wstring(kPublishNone) : Wide(manifest.discord)),
            "discord", Json::TextOrNull(Wide(manifest.discord)));
  facts.Add(kPublishLineLabel +
                (manifest.line.empty() ? std::wstring(kPublishNone) : Wide(manifest.line)),
            "line", Json::TextOrNull(Wide(manifest.line)));
  return facts;
}

// Addresses the installer accepts that no player's installer can use.
void WarnAboutAddresses(const Manifest& manifest, Findings& findings) {
  for (const std::wstring& warning : AddressWarnings(manifest)) Warn(findings, warning);
}

// The file name of a path given with either separator.
std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A whole number of up to 18 digits, so that it fits any JSON reader.
bool ParseWholeNumber(const std::wstring& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const wchar_t ch : text) {
    if (ch < L'0' || ch > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(ch - L'0');
  }
  return true;
}

// The package file against the manifest: what the installer's verification
// of a download, and of each chunk, would find.
int ComparePackage(const PackageDigests& digests, const Manifest& manifest) {
  if (digests.size != manifest.size) {
    return Refuse(kMsgPackageSizeMismatch, ExplainSizeMismatch(digests.size, manifest.size));
  }
  if (digests.sha256 != manifest.sha256) {
    return Refuse(kMsgPackageDigestMismatch,
                  ExplainSha256Mismatch(digests.sha256, manifest.sha256));
  }
  for (std::size_t i = 0; i < manifest.chunk_sha256.size() && i < digests.chunks.size(); ++i) {
    if (digests.chunks[i] != manifest.chunk_sha256[i]) {
      return Refuse(kMsgRangesMismatch, ExplainChunkMismatch(i, manifest.size, digests.chunks[i],
                                                             manifest.chunk_sha256[i]));
    }
  }
  return ExitAccepted;
}

// The name the manifest gives the package: its file's name, which the
// installer takes only ending in .zip (a name without any dot gets .zip).
std::wstring ZipNameFor(const std::wstring& packagePath) {
  const std::wstring name = FileNameOf(packagePath);
  const bool endsInZip = name.size() > 4 && CompareStringOrdinal(name.c_str() + name.size() - 4, 4,
                                                                 L".zip", 4, TRUE) == CSTR_EQUAL;
  return endsInZip ? name : name + L".zip";
}

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void WriteString(JsonWriter& writer, const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void WriteMember(JsonWriter& writer, const char* key, const std::wstring& text) {
  writer.Key(key);
  WriteString(writer, text);
}

// What manifest make was asked for. Every text has a UTF-8 form.
struct MakeRequest {
  ParsedArguments parsed;
  std::uint64_t connections = 0;  // when --connections is given

  const std::wstring& packagePath() const { return parsed.positional[0]; }
  std::wstring outPath() const { return parsed.Value(L"--out"); }
};

// The same file, by name or (when both exist) by identity: a manifest
// written over its own package would destroy the release.
bool SameFile(const std::wstring& a, const std::wstring& b) {
  wchar_t fullA[MAX_PATH * 4] = {};
  wchar_t fullB[MAX_PATH * 4] = {};
  const DWORD lengthA = GetFullPathNameW(a.c_str(), MAX_PATH * 4, fullA, nullptr);
  const DWORD lengthB = GetFullPathNameW(b.c_str(), MAX_PATH * 4, fullB, nullptr);
  if (lengthA != 0 && lengthB != 0 && lengthA < MAX_PATH * 4 && lengthB < MAX_PATH * 4 &&
      CompareStringOrdinal(fullA, -1, fullB, -1, TRUE) == CSTR_EQUAL) {
    return true;
  }
  const auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &info);
  };
  BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
  return identity(a, infoA) && identity(b, infoB) &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// The options of manifest make. Returns ExitAccepted, or the exit code of a
// usage error.
int ParseMakeRequest(const Arguments& arguments, MakeRequest& request) {
  // name, takes a value, repeatable, required
  const std::vector<OptionSpec> specs = {
      {L"--url", true, false, true},          {L"--mirror", true, true, false},
      {L"--launcher", true, false, true},     {L"--version", true, false, true},
      {L"--discord", true, false, false},     {L"--line", true, false, false},
      {L"--connections", true, false, false}, {L"--no-chunk-digests", false, false, false},
      {L"--out", true, false, true},          kStrictOption,
  };
  const std::wstring usage = CommandUsage(kSynopsisManifestMake);
  ParsedArguments& parsed = request.parsed;
  std::wstring error;
  if (!ParseArguments(arguments, specs, 1, parsed, error)) return UsageError(error, usage);
  // The manifest is UTF-8: a text that has no UTF-8 form must not turn empty.
  for (const auto& option : parsed.options) {
    for (const std::wstring& value : option.second) {
      if (!value.empty() && WideToUtf8(value).empty()) return UsageError(kPublishNotUtf16, usage);
    }
  }
  if (parsed.Has(L"--connections") &&
      !ParseWholeNumber(parsed.Value(L"--connections"), request.connections)) {
    return UsageError(kPublishBadNumber + parsed.Value(L"--connections"), usage);
  }
  if (SameFile(request.outPath(), request.packagePath())) {
    return UsageError(kPublishOutIsPackage, usage);
  }
  return ExitAccepted;
}

// The document, its members in the order the installer checks them.
std::string ComposeManifest(const MakeRequest& request, const PackageDigests& digests) {
  const ParsedArguments& parsed = request.parsed;
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  WriteMember(writer, "version", parsed.Value(L"--version"));
  WriteMember(writer, "zip_name", ZipNameFor(request.packagePath()));
  writer.Key("size");
  writer.Uint64(digests.size);
  writer.Key("sha256");
  writer.String(digests.sha256.c_str());
  WriteMember(writer, "url", parsed.Value(L"--url"));
  writer.Key("mirrors");
  writer.StartArray();
  for (const std::wstring& mirror : parsed.Values(L"--mirror")) WriteString(writer, mirror);
  writer.EndArray();
  WriteMember(writer, "launcher", parsed.Value(L"--launcher"));
  if (parsed.Has(L"--discord")) WriteMember(writer, "discord", parsed.Value(L"--discord"));
  if (parsed.Has(L"--line")) WriteMember(writer, "line", parsed.Value(L"--line"));
  if (parsed.Has(L"--connections")) {
    writer.Key("connections");
    writer.Uint64(request.connections);
  }
  if (!parsed.Has(L"--no-chunk-digests")) {
    writer.Key("chunk_sha256");
    writer.StartArray();
    for (const std::string& chunk : digests.chunks) writer.String(chunk.c_str());
    writer.EndArray();
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// The options as the manifest they make, judged before the package is
// hashed: digests of the right form stand in for the real ones, so that a
// mistyped option is refused at once rather than after reading gigabytes.
int CheckOptions(const MakeRequest& request, std::uint64_t packageSize, Findings& findings) {
  PackageDigests standIn;
  standIn.size = packageSize;
  standIn.sha256.assign(64, '0');
  standIn.chunks.assign(static_cast<std::size_t>(ChunkPlan::ChunkCount(packageSize)),
                        std::string(64, '0'));
  const std::string document = ComposeManifest(request, standIn);
  Manifest manifest;
  ManifestDiagnosis diagnosis;
  std::wstring message;
  if (!ParseManifest(document, manifest, message, diagnosis)) {
    return Refuse(message, ExplainManifestRefusal(diagnosis, document));
  }
  // The installer would drop the link without a word; asked for one, the
  // operator meant players to have it.
  if (diagnosis.droppedDiscord.fault != ManifestFault::None) {
    return Refuse(std::wstring(), ExplainDroppedDiscord(diagnosis.droppedDiscord));
  }
  const std::vector<std::wstring>& mirrors = request.parsed.Values(L"--mirror");
  for (const std::size_t index : diagnosis.emptyMirrors) {
    (void)index;
    Warn(findings, kPublishEmptyMirror);
  }
  for (const DuplicateSource& duplicate : diagnosis.duplicateSources) {
    Warn(findings, DuplicateSourceWarning(WideToUtf8(mirrors[duplicate.element])));
  }
  WarnAboutAddresses(manifest, findings);
  const std::wstring fileName = FileNameOf(request.packagePath());
  if (ZipNameFor(request.packagePath()) != fileName) {
    Warn(findings, UnzippedNameWarning(fileName, manifest.zip_name));
  }
  return ExitAccepted;
}

// Fetches the document at an https:// address as the installer fetches it.
int FetchDocument(const std::wstring& address, const curl_blob& trust, std::string& body) {
  CurlGlobal curl;
  const HANDLE stop = OperatorStopEvent();
  if (!curl.ok() || stop == nullptr) return Refuse(std::wstring(), kPublishSetupFailed);
  const std::string url = WideToUtf8(address);
  std::wstring message;
  DocumentObservation seen;
  if (!FetchManifestDocument(url.c_str(), stop, trust, body, message,
                             kDownloadManifestTimeoutSeconds, &seen)) {
    if (IsStopRequested(stop)) return Interrupted();
    // One code stands for an untrusted certificate and one for another host.
    CertificateLook certificate;
    const bool looked = seen.curlCode == CURLE_PEER_FAILED_VERIFICATION;
    if (looked) {
      certificate = LookAtCertificate(seen.effectiveUrl.empty() ? url : seen.effectiveUrl, trust);
    }
    return Refuse(message, ExplainDocumentFailure(seen, message, looked ? &certificate : nullptr));
  }
  return ExitAccepted;
}

}  // namespace

bool IsManifestAddress(const std::wstring& source) {
  return source.size() >= 8 &&
         CompareStringOrdinal(source.c_str(), 8, L"https://", 8, TRUE) == CSTR_EQUAL;
}

int LoadManifest(const std::wstring& source, const curl_blob& trust, Findings& findings,
                 Manifest& manifest) {
  std::string body;
  if (IsManifestAddress(source)) {
    if (!IsValidHttpsUrl(WideToUtf8(source))) {
      return InputError(kPublishBadManifestUrl + source);
    }
    const int fetched = FetchDocument(source, trust, body);
    if (fetched != ExitAccepted) return fetched;
  } else {
    bool tooLarge = false;
    std::wstring error;
    if (!ReadBoundedFile(source, kDocumentBodyLimit, body, tooLarge, error)) {
      // The installer would never see more of it than its fetch accepts.
      return tooLarge ? RefuseOversizedDocument() : InputError(error);
    }
  }
  return ParseAsInstaller(body, findings, manifest);
}

int RunManifestCheck(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {{L"--package", true, false, false}, kCaOption, kStrictOption}, 1,
                      parsed, error)) {
    return UsageError(error, CommandUsage(kSynopsisManifestCheck));
  }
  Findings findings;
  findings.strict = parsed.Has(L"--strict");
  OperatorTrust trust;
  const int trusted = LoadOperatorTrust(parsed.Value(L"--ca"), trust);
  if (trusted != ExitAccepted) return trusted;
  Manifest manifest;
  const int loaded = LoadManifest(parsed.positional[0], trust.blob, findings, manifest);
  if (loaded != ExitAccepted) return loaded;
  WarnAboutAddresses(manifest, findings);
  Facts facts = ManifestFacts(manifest);
  if (!parsed.Has(L"--package")) return Accept(findings, facts);

  const std::wstring packagePath = parsed.Value(L"--package");
  PackageDigests digests;
  const int digested = DigestPackage(packagePath, digests);
  if (digested != ExitAccepted) return digested;
  const int compared = ComparePackage(digests, manifest);
  if (compared != ExitAccepted) return compared;
  const std::wstring fileName = FileNameOf(packagePath);
  if (CompareStringOrdinal(fileName.c_str(), -1, manifest.zip_name.c_str(), -1, TRUE) !=
      CSTR_EQUAL) {
    Warn(findings, ZipNameWarning(manifest.zip_name, fileName));
  }
  Facts layout;
  const int inspected =
      InspectPackageFile(packagePath, manifest, OperatorStopEvent(), findings, layout);
  if (inspected != ExitAccepted) return inspected;
  facts.Add(manifest.chunk_sha256.empty() ? kPublishPackageMatchesNoChunks : kPublishPackageMatches,
            "package_file_matches", Json::Bool(true));
  facts.Append(layout);
  return Accept(findings, facts);
}

int RunManifestDigests(const Arguments& arguments) {
  ParsedArguments parsed;
  std::wstring error;
  if (!ParseArguments(arguments, {}, 1, parsed, error)) {
    return UsageError(error, CommandUsage(kSynopsisManifestDigests));
  }
  const std::wstring& packagePath = parsed.positional[0];
  PackageDigests digests;
  const int digested = DigestPackage(packagePath, digests);
  if (digested != ExitAccepted) return digested;
  // An empty file has no digest, and no manifest can carry its size.
  if (digests.size == 0) {
    return Refuse(std::wstring(kMsgManifestFieldPrefix) + L"size" + kMsgManifestFieldSuffix,
                  kPublishEmptyPackage);
  }
  // The members as a manifest holds them, ready to paste into one.
  Facts facts;
  const std::wstring zipName = ZipNameFor(packagePath);
  facts.Add(L"\"zip_name\": \"" + zipName + L"\",", "zip_name", Json::Text(zipName));
  facts.Add(L"\"size\": " + std::to_wstring(digests.size) + L",", "size",
            Json::Number(digests.size));
  facts.Add(L"\"sha256\": \"" + Wide(digests.sha256) + L"\",", "sha256",
            Json::Utf8(digests.sha256));
  Json chunks = Json::Array();
  facts.Line(L"\"chunk_sha256\": [");
  for (std::size_t i = 0; i < digests.chunks.size(); ++i) {
    facts.Line(L"  \"" + Wide(digests.chunks[i]) + L"\"" +
               (i + 1 < digests.chunks.size() ? L"," : L""));
    chunks.Push(Json::Utf8(digests.chunks[i]));
  }
  facts.Line(L"]");
  facts.Member("chunk_sha256", chunks);
  return Accept(Findings(), facts);
}

int RunManifestMake(const Arguments& arguments) {
  MakeRequest request;
  const int parsed = ParseMakeRequest(arguments, request);
  if (parsed != ExitAccepted) return parsed;
  Findings findings;
  findings.strict = request.parsed.Has(L"--strict");

  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(request.packagePath().c_str(), GetFileExInfoStandard, &attributes)) {
    return InputError(CannotRead(request.packagePath(), GetLastError()));
  }
  const std::uint64_t fileSize =
      (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  const int options = CheckOptions(request, fileSize, findings);
  if (options != ExitAccepted) return options;

  PackageDigests digests;
  const int digested = DigestPackage(request.packagePath(), digests);
  if (digested != ExitAccepted) return digested;
  const std::string document = ComposeManifest(request, digests);
  if (document.size() > kDocumentBodyLimit) return RefuseOversizedDocument();
  Manifest manifest;
  ManifestDiagnosis diagnosis;
  std::wstring message;
  // The options passed above; only the package can have changed meanwhile.
  if (!ParseManifest(document, manifest, message, diagnosis)) {
    return Refuse(message, ExplainManifestRefusal(diagnosis, document));
  }
  Facts layout;
  const int inspected =
      InspectPackageFile(request.packagePath(), manifest, OperatorStopEvent(), findings, layout);
  if (inspected != ExitAccepted) return inspected;
  if (findings.strict && findings.warnings > 0) return Accept(findings, Facts());

  // Replaced whole, so that a reader of the manifest never sees half of it;
  // nothing of a failed attempt is left beside it.
  const std::wstring sibling = request.outPath() + L".publish-new";
  const ReplaceResult written = ReplaceFileAtomically(request.outPath(), sibling, document);
  if (!written.ok()) {
    DeleteFileW(sibling.c_str());
    return InputError(kPublishCannotWrite + ShownPath(request.outPath()) + L": " +
                      WindowsErrorText(written.error));
  }
  Facts facts;
  facts.Add(kPublishWrittenLabel + ShownPath(request.outPath()), "written",
            Json::Text(ShownPath(request.outPath())));
  facts.Append(ManifestFacts(manifest)).Append(layout);
  return Accept(findings, facts);
}
