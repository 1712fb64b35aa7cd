// Every text of the operator tool that is its own, but for the English
// reasons behind refusals and warnings (publish/*Explanations.cpp); whatever
// the installer would say is printed from the installer's own message headers.
#pragma once

#include <windows.h>

// The verdict line of an accepted check, printed before the details listed under "details after
// OK".
inline constexpr wchar_t kPublishOk[] = L"OK";
// Starts each warning line; kHelpOutro tells operators that warnings come before the verdict.
inline constexpr wchar_t kPublishWarningLabel[] = L"warning: ";
// Starts the English reason after a refusal, as kHelpOutro describes.
inline constexpr wchar_t kPublishErrorLabel[] = L"error: ";
// The singular form of the --strict refusal note; kPublishStrictMany is the plural form of the
// same sentence.
inline constexpr wchar_t kPublishStrictOne[] = L" warning, and --strict refuses on any";
inline constexpr wchar_t kPublishStrictMany[] = L" warnings, and --strict refuses on any";

// How the tool is called in its usage lines. tools/publish names itself in
// this variable; run directly, the tool goes by its file name.
inline constexpr wchar_t kPublishProgramVariable[] = L"TALVORIA_PUBLISH_PROGRAM";
// The name usage lines use when kPublishProgramVariable does not name the tool.
inline constexpr wchar_t kPublishDefaultProgramName[] = L"talvoria-publish.exe";
// tools/publish lists the host paths it translated, so that file errors
// show them as they were typed.
inline constexpr wchar_t kPublishTypedPathsVariable[] = L"TALVORIA_PUBLISH_TYPED_PATHS";

// ---- help --------------------------------------------------------------------
// Synopses follow the program's name; a command's help follows "usage: ".

inline constexpr wchar_t kSynopsisManifestMake[] =
    L"manifest make PACKAGE.zip --url URL [--mirror URL]... --launcher PATH\n"
    L"              --version TEXT [--discord URL] [--line URL] [--connections N]\n"
    L"              [--no-chunk-digests] [--strict] --out FILE";
// In a synopsis, upper-case words stand for values, brackets mark optional parts and "..." marks
// an option that may repeat.
inline constexpr wchar_t kSynopsisManifestCheck[] =
    L"manifest check MANIFEST [--package PACKAGE.zip] [--ca PEM] [--strict]";
// manifest digests takes only the package, with no options.
inline constexpr wchar_t kSynopsisManifestDigests[] = L"manifest digests PACKAGE.zip";
// --launcher is required here: the inspection needs the launcher the manifest would name.
inline constexpr wchar_t kSynopsisPackageCheck[] =
    L"package check PACKAGE.zip --launcher PATH [--strict]";
inline constexpr wchar_t kSynopsisMirrorsCheck[] =
    L"mirrors check MANIFEST [--ca PEM] [--download] [--strict]";
// Unlike MANIFEST in the other commands, install takes the manifest's address, not a file.
inline constexpr wchar_t kSynopsisInstall[] = L"install MANIFEST-URL DIR [--ca PEM]";

// Ends at "commands:" because Overview appends each synopsis after it, each on its own indented
// line.
inline constexpr wchar_t kHelpIntro[] =
    L"Checks a release of the game with the installer's own rules before it is\n"
    L"announced: the manifest, the package under it, the download sources.\n"
    L"\n"
    L"commands:";
// Starts with a newline, because Overview adds only one newline after the last synopsis; this
// leaves one blank line between them. The exit codes listed here must agree with kHelpExitCodes
// and kHelpExitCodesInstall.
inline constexpr wchar_t kHelpOutro[] =
    L"\n"
    L"Run it with COMMAND --help (or help COMMAND) for a command's options.\n"
    L"Options may be written --name VALUE or --name=VALUE.\n"
    L"Output is UTF-8 on standard output: warnings (\"warning: ...\"), then the\n"
    L"verdict: \"OK\" and what will happen, or the installer's own message (in\n"
    L"Traditional Chinese, as players would see it) and \"error: \" with the\n"
    L"reason and the fix in English.\n"
    L"MANIFEST is a file or the https:// address the manifest is served at.\n"
    L"--json (any command) prints the answer as one JSON object instead: the same\n"
    L"facts, with \"exit_code\", \"verdict\", \"warnings\", \"message\" and \"error\".\n"
    L"Exit code: 0 accepted, 1 refused, 2 usage error or unreadable input file\n"
    L"(explained on standard error), 3 (install) another release stands in DIR,\n"
    L"4 paused by Ctrl+C.";

// Shown by CommandHelp after the usage line built from kSynopsisManifestMake, so its options must
// stay in step with that synopsis.
inline constexpr wchar_t kHelpManifestMake[] =
    L"Hashes the package (size, SHA-256 and one SHA-256 per 32 MiB chunk) and\n"
    L"writes its manifest, only once the installer's parser accepts the manifest,\n"
    L"the installer's ZIP inspection accepts the package under it and every\n"
    L"entry's data passes the extraction's checks (as package check). zip_name is\n"
    L"the package's file name (with .zip added if it lacks it). The options are\n"
    L"checked before the package is hashed; addresses players cannot use (an IP\n"
    L"address, localhost, an empty label in the host) are warned about.\n"
    L"\n"
    L"  --url URL           where players download the package (https://)\n"
    L"  --mirror URL        another source of the same file, tried in order; up to 8\n"
    L"  --launcher PATH     the game's .exe inside the package, e.g. Game/Start.exe\n"
    L"  --version TEXT      the version the installer shows\n"
    L"  --discord URL       the Discord invitation behind the installer's button (https://)\n"
    L"  --line URL          the LINE link (https://)\n"
    L"  --connections N     parallel connections of a ranged download, 1 to 8 (default 4)\n"
    L"  --no-chunk-digests  leave out the per-chunk SHA-256 list (ranged downloads then\n"
    L"                      need a strong ETag from every source)\n"
    L"  --strict            refuse on any warning, writing nothing (for release pipelines)\n"
    L"  --out FILE          the manifest to write; never the package itself";
// The 2 MiB limit named here is the same limit kPublishManifestTooLarge states in bytes; change
// both texts together.
inline constexpr wchar_t kHelpManifestCheck[] =
    L"The installer's manifest parser (and its 2 MiB document limit) on a file, or\n"
    L"on what an https:// address serves, fetched as the installer fetches it.\n"
    L"Warns about what the installer passes over without a word: members it does\n"
    L"not read (misspelt keys), a Discord link it drops, empty and repeated\n"
    L"sources; and about addresses players cannot use (an IP address, localhost,\n"
    L"an empty label in the host).\n"
    L"\n"
    L"  --package PACKAGE.zip  also compare the package's size, SHA-256 and chunk\n"
    L"                         digests with the manifest, and run the installer's\n"
    L"                         ZIP inspection and data test on it (as package check)\n"
    L"  --ca PEM               for an https:// MANIFEST: trust this CA besides the\n"
    L"                         installer's embedded roots\n"
    L"  --strict               refuse on any warning";
// The command prints "OK" and then the package's size and digests as manifest members, with no
// other details.
inline constexpr wchar_t kHelpManifestDigests[] =
    L"The size, SHA-256 and chunk digests (one SHA-256 per 32 MiB) of a package,\n"
    L"after \"OK\" as the members of a manifest, ready to paste into one written\n"
    L"by hand; check the result with manifest check --package.";
// The default folder named here must match what PlayersDefaultFolder returns. The longest-path
// fact after "OK" is measured against that folder.
inline constexpr wchar_t kHelpPackageCheck[] =
    L"The installer's ZIP inspection on a package, with the file's own size, for\n"
    L"an install into the installer's default folder on a player's PC, C:\\Murelo\n"
    L"(path lengths are judged against it: \"OK\" names the longest path and how\n"
    L"much longer players' folders may be), then the extraction's test of every\n"
    L"entry's data (inflate, CRC-32, sizes, data descriptors), writing nothing.\n"
    L"Warns about names that install garbled (not marked as UTF-8) and about\n"
    L"archiver junk (__MACOSX/, ._*, .DS_Store, Thumbs.db, desktop.ini) that would\n"
    L"be installed into the game folder.\n"
    L"\n"
    L"  --launcher PATH  the game's .exe inside the package, as the manifest names it\n"
    L"  --strict         refuse on any warning";
// The one-byte range at the start of the package is enough to tell a range-capable source from a
// whole-file one. The three verdict words below, kPublishVerdictRange and the two after it, name
// those outcomes.
inline constexpr wchar_t kHelpMirrorsCheck[] =
    L"Probes every source of a manifest (a file or its https:// address) as the\n"
    L"download job does, with a one-byte range at the start of the package. Per\n"
    L"source: the verdict (range-capable, whole-file only, failed), where its\n"
    L"redirects ended, whether its ETag is strong, the response it gave (HTTP\n"
    L"status, Content-Range, Content-Length, ETag) and the installer's message; a\n"
    L"failed certificate is looked at again to say whether it is untrusted or for\n"
    L"another host, with the names it holds. Exit code 0 when every source is\n"
    L"usable.\n"
    L"\n"
    L"  --ca PEM    trust this CA besides the installer's embedded roots (a staging\n"
    L"              server's private CA); verification is never switched off\n"
    L"  --download  also fetch what each source serves, as the installer does (its\n"
    L"              32 MiB chunks against the chunk digests, or the whole file\n"
    L"              against the SHA-256), writing nothing\n"
    L"  --strict    refuse on any warning (a source that serves no usable ranges)";
// This is the only help that CommandHelp follows with kHelpExitCodesInstall.
inline constexpr wchar_t kHelpInstall[] =
    L"The installer's prepare, download and install jobs, headless, into DIR:\n"
    L"the sources it tries in order and its connections, progress lines\n"
    L"(stage=... done=... total=... rate=..., in bytes and bytes per second), then\n"
    L"\"installed: LAUNCHER\" or the installer's message. A DIR that already holds\n"
    L"the game gets \"already installed: LAUNCHER\"; one that holds another release\n"
    L"\"other release installed: VERSION (manifest VERSION): LAUNCHER\". Ctrl+C\n"
    L"pauses as the window's button does; run it again to resume. DIR is not\n"
    L"remembered in the registry; the shortcut goes to the prefix's desktop.\n"
    L"\n"
    L"  --ca PEM   trust this CA besides the installer's embedded roots";

// After every command's help: the option all of them take and the exit codes.
inline constexpr wchar_t kHelpExitCodes[] =
    L"  --json     print the answer as one JSON object instead (the same facts)\n"
    L"\n"
    L"Exit code: 0 accepted, 1 refused, 2 usage error or unreadable input file,\n"
    L"4 paused by Ctrl+C (a check has decided nothing).";
// Starts with a newline because kHelpExitCodes ends without one, so this text begins on the next
// line with no blank line between.
inline constexpr wchar_t kHelpExitCodesInstall[] =
    L"\nFor install: 0 the release is installed (or already was), 3 another release\n"
    L"stands in DIR and nothing was fetched, 4 paused (run it again to resume).";
// Dispatch removes this only as a whole argument that matches exactly. "--json=yes" is not taken
// as it and stays among the command's arguments.
inline constexpr wchar_t kPublishJsonOption[] = L"--json";

// ---- usage errors, on standard error before the command's usage ---------------
inline constexpr wchar_t kPublishNoCommand[] = L"no command given";
// Followed by up to two of the typed words and, when a command is close, by kPublishDidYouMean,
// the candidates and a question mark.
inline constexpr wchar_t kPublishUnknownCommand[] = L"unknown command: ";
inline constexpr wchar_t kPublishDidYouMean[] = L"; did you mean ";
// Like the other texts here that end in ": ", this one has the offending option or argument
// appended.
inline constexpr wchar_t kPublishUnknownOption[] = L"unknown option: ";
inline constexpr wchar_t kPublishOptionNeedsValue[] = L"option needs a value: ";
inline constexpr wchar_t kPublishOptionTakesNoValue[] = L"option takes no value: ";
inline constexpr wchar_t kPublishOptionRepeated[] = L"option given more than once: ";
inline constexpr wchar_t kPublishOptionMissing[] = L"missing option: ";
// Ends without a colon, since there is no argument to name.
inline constexpr wchar_t kPublishTooFewArguments[] = L"missing argument";
inline constexpr wchar_t kPublishTooManyArguments[] = L"unexpected argument: ";
inline constexpr wchar_t kPublishNotUtf16[] = L"an argument is not valid text";
inline constexpr wchar_t kPublishBadNumber[] = L"not a whole number: ";
inline constexpr wchar_t kPublishBadManifestUrl[] = L"not a valid https:// manifest address: ";
// Refuses an --out that is the package path, as manifest make's help promises ("never the package
// itself").
inline constexpr wchar_t kPublishOutIsPackage[] =
    L"--out names the package itself, which the manifest would overwrite: give the "
    L"manifest its own file, e.g. --out manifest.json";
// Starts the usage line in both the overview and each command's help.
inline constexpr wchar_t kPublishUsageLabel[] = L"usage: ";

// ---- files ---------------------------------------------------------------------
inline constexpr wchar_t kPublishCannotRead[] = L"cannot read ";
inline constexpr wchar_t kPublishCannotWrite[] = L"cannot write ";
// Follows the path of a file argument that turned out to be a folder.
inline constexpr wchar_t kPublishIsAFolder[] = L": it is a folder, not a file";
inline constexpr wchar_t kPublishFileTooLarge[] = L"file too large: ";
inline constexpr wchar_t kPublishNoCertificate[] = L"no PEM certificate in ";
// kPublishWindowsError and kPublishWindowsErrorEnd bracket a Windows error number, as in "
// (Windows error 5)".
inline constexpr wchar_t kPublishWindowsError[] = L" (Windows error ";
inline constexpr wchar_t kPublishWindowsErrorEnd[] = L")";

// Pairs a Windows error code with words an operator can act on. Codes may share words, as the two
// disk-full codes and the two already-exists codes do.
struct WindowsErrorWords {
  DWORD error;
  const wchar_t* words;
};
// The errors a file argument meets most, in words an operator acts on.
inline constexpr WindowsErrorWords kPublishWindowsErrors[] = {
    {ERROR_FILE_NOT_FOUND, L"no such file"},
    {ERROR_PATH_NOT_FOUND, L"a folder on the way does not exist"},
    {ERROR_ACCESS_DENIED, L"access denied"},
    {ERROR_SHARING_VIOLATION, L"another program has the file open"},
    {ERROR_LOCK_VIOLATION, L"another program has locked part of the file"},
    {ERROR_INVALID_NAME, L"not a valid file name"},
    {ERROR_BAD_PATHNAME, L"not a valid path"},
    {ERROR_INVALID_DRIVE, L"no such drive"},
    {ERROR_NOT_READY, L"the drive is not ready"},
    {ERROR_DISK_FULL, L"the disk is full"},
    {ERROR_HANDLE_DISK_FULL, L"the disk is full"},
    {ERROR_FILENAME_EXCED_RANGE, L"the path is too long"},
    {ERROR_DIRECTORY, L"not a folder"},
    {ERROR_WRITE_PROTECT, L"the disk is write-protected"},
    {ERROR_FILE_EXISTS, L"the file exists already"},
    {ERROR_ALREADY_EXISTS, L"the file exists already"},
};

// ---- results the tool prints itself ----------------------------------------------
inline constexpr wchar_t kPublishUnexpected[] = L"unexpected error (out of memory?)";
// Both libcurl and the stop event are set up before a command can run; either one failing gives
// this text.
inline constexpr wchar_t kPublishSetupFailed[] = L"cannot set up libcurl or the stop event";
// The CA bundle is part of the tool, so the only remedy is to rebuild it.
inline constexpr wchar_t kPublishTrustUnavailable[] =
    L"the installer's embedded CA bundle cannot be read: rebuild the tool";
inline constexpr wchar_t kPublishPausedLabel[] = L"paused: ";
// A check stopped by Ctrl+C has decided nothing and should be run again. kPublishInstallPaused
// says instead that an install keeps what it downloaded and resumes.
inline constexpr wchar_t kPublishCheckInterrupted[] =
    L"stopped by Ctrl+C before the check ended; nothing was decided: run it again";
inline constexpr wchar_t kPublishInstallPaused[] =
    L"stopped by Ctrl+C; what was downloaded is kept: run the same command again to resume";
// An empty file is named as such and not passed on to the ZIP inspection.
inline constexpr wchar_t kPublishEmptyPackage[] = L"the file is empty; a package cannot be";
// Progress lines of long passes, on standard error.
inline constexpr wchar_t kPublishHashing[] = L"hashing the package";
// The progress title InspectPackageFile gives CheckProgress while the extraction's data test reads
// every entry.
inline constexpr wchar_t kPublishTestingData[] = L"testing every entry's data";
inline constexpr wchar_t kPublishDownloading[] = L"downloading";
// 2097152 bytes is exactly 2 MiB, the manifest size limit the installer fetches. This text and
// kHelpManifestCheck must change along with that limit.
inline constexpr wchar_t kPublishManifestTooLarge[] =
    L"the file is larger than 2097152 bytes (2 MiB), more than the installer fetches of a "
    L"manifest: leave out what the installer does not read";
// The value in parentheses offers a likely cause, an unset shell variable, without the tool
// knowing it.
inline constexpr wchar_t kPublishEmptyMirror[] =
    L"an empty --mirror value (an unset variable?), which the installer skips: remove it";
inline constexpr wchar_t kPublishSha256Failed[] =
    L"SHA-256 cannot be computed here (the hashing library failed)";

// ---- details after OK ------------------------------------------------------------
inline constexpr wchar_t kPublishWrittenLabel[] = L"written: ";
inline constexpr wchar_t kPublishVersionLabel[] = L"version: ";
inline constexpr wchar_t kPublishPackageLabel[] = L"package: ";
inline constexpr wchar_t kPublishBytes[] = L" bytes";
inline constexpr wchar_t kPublishSha256Label[] = L", SHA-256 ";
inline constexpr wchar_t kPublishChunkDigestsLabel[] = L"chunk digests: ";
// Shown when a manifest leaves out the chunk digests, which then makes ranged downloads depend on
// ETags.
inline constexpr wchar_t kPublishChunkDigestsNone[] =
    L"none (ranged downloads need a strong ETag from the source)";
inline constexpr wchar_t kPublishChunkDigestsEach[] = L", one per 32 MiB";
inline constexpr wchar_t kPublishSourceLabel[] = L"source ";
inline constexpr wchar_t kPublishLauncherLabel[] = L"launcher: ";
inline constexpr wchar_t kPublishConnectionsLabel[] = L"connections: ";
inline constexpr wchar_t kPublishDiscordLabel[] = L"discord: ";
inline constexpr wchar_t kPublishLineLabel[] = L"line: ";
inline constexpr wchar_t kPublishNone[] = L"none";
// Printed when --package is compared with a manifest. kPublishPackageMatchesNoChunks is the form
// for a manifest without chunk digests.
inline constexpr wchar_t kPublishPackageMatches[] =
    L"package file: size, SHA-256 and chunk digests match";
inline constexpr wchar_t kPublishPackageMatchesNoChunks[] =
    L"package file: size and SHA-256 match (the manifest has no chunk digests)";
// LayoutFacts builds "entries: 120, 5000000 bytes unpacked" from this label, the entry count, ",
// ", the total size and kPublishUnpackedLabel.
inline constexpr wchar_t kPublishEntriesLabel[] = L"entries: ";
inline constexpr wchar_t kPublishUnpackedLabel[] = L" bytes unpacked";
// The launcher's path relative to the install folder follows; INSTALL-DIR stands for whichever
// folder the player picks.
inline constexpr wchar_t kPublishInstalledAsLabel[] = L"launcher as installed: INSTALL-DIR\\";
inline constexpr wchar_t kPublishRootStrippedLabel[] = L"top-level folder taken off: ";
// Goes right after the name of the folder that was taken off, so its leading backslash turns
// "Game" into "Game\".
inline constexpr wchar_t kPublishRootStrippedNote[] =
    L"\\ (its contents go straight into INSTALL-DIR)";
// Followed by ListOf's list: at most 12 items, folders marked with a trailing backslash, then "
// and N more" for the rest.
inline constexpr wchar_t kPublishTopLevelLabel[] = L"top-level items in INSTALL-DIR: ";
// "longest path while installing: C:\Murelo\.mure-stage-{...}\Game\a.bin, 78
// characters (Windows allows 259): players' folders may be up to 181
// characters longer than C:\Murelo"
inline constexpr wchar_t kPublishLongestPathLabel[] = L"longest path while installing: ";
// LongestPathFacts makes "allowed" the limit less one, and "room" allowed less the path's length.
// A limit of 260 and a path of 100 characters give 259 and 159.
inline constexpr wchar_t kPublishLongestPathAllowed[] = L" characters (Windows allows ";
inline constexpr wchar_t kPublishLongestPathRoom[] = L"): players' folders may be up to ";
inline constexpr wchar_t kPublishLongestPathThan[] = L" characters longer than ";

// ---- mirrors check: one block per source ------------------------------------------
inline constexpr wchar_t kPublishVerdictLabel[] = L"  verdict: ";
inline constexpr wchar_t kPublishEffectiveUrlLabel[] = L"  effective URL: ";
inline constexpr wchar_t kPublishStrongEtagLabel[] = L"  strong ETag: ";
inline constexpr wchar_t kPublishResponseLabel[] = L"  response: ";
inline constexpr wchar_t kPublishMessageLabel[] = L"  message: ";
inline constexpr wchar_t kPublishBlockErrorLabel[] = L"  error: ";
inline constexpr wchar_t kPublishYes[] = L"yes";
inline constexpr wchar_t kPublishNo[] = L"no";
// The three verdict words kHelpMirrorsCheck lists; their text must match that help.
inline constexpr wchar_t kPublishVerdictRange[] = L"range-capable";
inline constexpr wchar_t kPublishVerdictWhole[] = L"whole-file only";
inline constexpr wchar_t kPublishVerdictFailed[] = L"failed";
inline constexpr wchar_t kPublishDownloadLabel[] = L"  download: ";
// Follows the download label for a source fetched in chunks; kPublishDownloadWhole is the form for
// a whole-file fetch.
inline constexpr wchar_t kPublishDownloadChunks[] =
    L" in 32 MiB chunks, each chunk's SHA-256 matches";
inline constexpr wchar_t kPublishDownloadWhole[] = L" whole, size and SHA-256 match";
inline constexpr wchar_t kPublishDownloadMessageLabel[] = L"  download message: ";
inline constexpr wchar_t kPublishSourcesUsable[] = L"sources usable: ";
// Ends with the same "sources usable: " as kPublishSourcesUsable, so the count can follow either
// text.
inline constexpr wchar_t kPublishSourcesFailed[] =
    L"a source failed (see its error above), and players' downloads meet it too; sources "
    L"usable: ";

// ---- install: progress lines and outcomes ------------------------------------------
inline constexpr wchar_t kPublishManifestLabel[] = L"manifest: version ";
inline constexpr wchar_t kPublishManifestSizeLabel[] = L", size ";
// Printed when a partial download is found, so the run starts from the bytes already held.
inline constexpr wchar_t kPublishResumeLabel[] = L"resume: bytes already held ";
inline constexpr wchar_t kPublishSourcesInOrderLabel[] = L"sources in order: ";
inline constexpr wchar_t kPublishConnectionsUpTo[] = L"; connections: ";
// This label and the three after it give the progress line "stage=... done=... total=...
// rate=...". kHelpInstall documents its values in bytes and bytes per second.
inline constexpr wchar_t kPublishStageLabel[] = L"stage=";
inline constexpr wchar_t kPublishDoneLabel[] = L" done=";
inline constexpr wchar_t kPublishTotalLabel[] = L" total=";
inline constexpr wchar_t kPublishRateLabel[] = L" rate=";
inline constexpr wchar_t kPublishVerifiedLabel[] = L"verified: ";
inline constexpr wchar_t kPublishInstalledLabel[] = L"installed: ";
// Used when DIR already holds this release; that is still exit 0, per kHelpExitCodesInstall.
inline constexpr wchar_t kPublishAlreadyInstalledLabel[] = L"already installed: ";
// "other release installed: 1.3 (manifest 1.4): I:\Games\bin\start.exe"
inline constexpr wchar_t kPublishOtherReleaseLabel[] = L"other release installed: ";
// This label and the next frame the installed version, the manifest's version and the launcher
// path after kPublishOtherReleaseLabel.
inline constexpr wchar_t kPublishOtherReleaseManifestLabel[] = L" (manifest ";
inline constexpr wchar_t kPublishOtherReleaseLauncherLabel[] = L"): ";

