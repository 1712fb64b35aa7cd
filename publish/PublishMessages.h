// Every text of the operator tool that is its own; whatever the installer
// would say is printed from the installer's own message headers.
#pragma once

inline constexpr wchar_t kPublishOk[] = L"OK";

inline constexpr wchar_t kPublishUsage[] =
    L"usage:\n"
    L"  talvoria-publish manifest make PACKAGE.zip --url URL [--mirror URL]... --launcher PATH\n"
    L"                   --version TEXT [--discord URL] [--line URL] [--connections N]\n"
    L"                   [--no-chunk-digests] --out manifest.json\n"
    L"  talvoria-publish manifest check FILE\n"
    L"  talvoria-publish package check PACKAGE.zip --launcher PATH\n"
    L"  talvoria-publish mirrors check MANIFEST [--ca PEM]\n"
    L"  talvoria-publish install MANIFEST-URL DIR [--ca PEM]\n"
    L"exit code: 0 accepted, 1 refused, 2 usage error";

// Usage errors, printed on standard error before the usage text.
inline constexpr wchar_t kPublishUnknownCommand[] = L"unknown command";
inline constexpr wchar_t kPublishUnknownOption[] = L"unknown option: ";
inline constexpr wchar_t kPublishOptionNeedsValue[] = L"option needs a value: ";
inline constexpr wchar_t kPublishOptionRepeated[] = L"option given more than once: ";
inline constexpr wchar_t kPublishOptionMissing[] = L"missing option: ";
inline constexpr wchar_t kPublishWrongArgumentCount[] = L"wrong number of arguments";
inline constexpr wchar_t kPublishNotUtf16[] = L"an argument is not valid text";
inline constexpr wchar_t kPublishBadNumber[] = L"not a whole number: ";
inline constexpr wchar_t kPublishBadManifestUrl[] = L"not a valid https:// manifest address: ";
inline constexpr wchar_t kPublishCannotRead[] = L"cannot read ";
inline constexpr wchar_t kPublishFileTooLarge[] = L"file too large: ";
inline constexpr wchar_t kPublishNoCertificate[] = L"no PEM certificate in ";
inline constexpr wchar_t kPublishWindowsError[] = L" (Windows error ";
inline constexpr wchar_t kPublishWindowsErrorEnd[] = L")";

// Results the tool prints itself.
inline constexpr wchar_t kPublishCannotWrite[] = L"cannot write ";
inline constexpr wchar_t kPublishUnexpected[] = L"unexpected error (out of memory?)";
inline constexpr wchar_t kPublishSetupFailed[] = L"cannot set up libcurl or the stop event";

// mirrors check: one block per source.
inline constexpr wchar_t kPublishSourceLabel[] = L"source ";
inline constexpr wchar_t kPublishVerdictLabel[] = L"  verdict: ";
inline constexpr wchar_t kPublishEffectiveUrlLabel[] = L"  effective URL: ";
inline constexpr wchar_t kPublishStrongEtagLabel[] = L"  strong ETag: ";
inline constexpr wchar_t kPublishMessageLabel[] = L"  message: ";
inline constexpr wchar_t kPublishYes[] = L"yes";
inline constexpr wchar_t kPublishNo[] = L"no";
inline constexpr wchar_t kPublishVerdictRange[] = L"range-capable";
inline constexpr wchar_t kPublishVerdictWhole[] = L"whole-file only";
inline constexpr wchar_t kPublishVerdictFailed[] = L"failed";

// install: progress lines and outcomes.
inline constexpr wchar_t kPublishManifestLabel[] = L"manifest: version ";
inline constexpr wchar_t kPublishManifestSizeLabel[] = L", size ";
inline constexpr wchar_t kPublishResumeLabel[] = L"resume: bytes already held ";
inline constexpr wchar_t kPublishStageLabel[] = L"stage=";
inline constexpr wchar_t kPublishDoneLabel[] = L" done=";
inline constexpr wchar_t kPublishTotalLabel[] = L" total=";
inline constexpr wchar_t kPublishRateLabel[] = L" rate=";
inline constexpr wchar_t kPublishVerifiedLabel[] = L"verified: ";
inline constexpr wchar_t kPublishInstalledLabel[] = L"installed: ";
inline constexpr wchar_t kPublishAlreadyInstalledLabel[] = L"already installed: ";
// "other release installed: 1.3 (manifest 1.4): I:\Games\bin\start.exe"
inline constexpr wchar_t kPublishOtherReleaseLabel[] = L"other release installed: ";
inline constexpr wchar_t kPublishOtherReleaseManifestLabel[] = L" (manifest ";
inline constexpr wchar_t kPublishOtherReleaseLauncherLabel[] = L"): ";

// package check and manifest make.
inline constexpr wchar_t kPublishScratchFailed[] = L"cannot create an empty temporary folder";
inline constexpr wchar_t kPublishCodePage437Name[] =
    L"warning: name not marked as UTF-8, installed as: ";
