// Crash safety: the real download and install jobs, run by a headless runner
// process (and, in some rounds, by the installer program itself, driven from
// outside), are killed at seeded random moments and at moments aimed at each
// stage (the move-in, the shortcut and the recovery of an earlier kill
// included), and started again until a run ends by itself. Every round must
// end in a complete install: the game byte for byte, one shortcut, no stage,
// no cache, nothing changed beside it, no verified chunk fetched twice, no
// package asked for again after a kill in the move-in, and every file the
// player put inside the game's folders between two runs still there.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/UniqueHandles.h"
#include "core/Utf8.h"
#include "download/DownloadCache.h"
#include "download/ResumeRecord.h"
#include "folder/PathUtils.h"
#include "install/RememberedInstallDirectory.h"
#include "net/ManifestParser.h"
#include "net/Sha256Hasher.h"
#include "tests/reliability/DriveSnapshot.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/InstallerProgram.h"
#include "tests/support/ManifestJson.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZipFixtures.h"
#include "tests/support/ZipWriter.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kChunk = kChunkBytes;
constexpr std::size_t kTopLevelItems = 4;  // bin, data, small, text

// The game as installed: relative path -> content.
using GameFiles = std::map<std::wstring, std::string>;

// A package of three chunks with stored and deflated entries, so that the
// download, both verifications, the inspection and the extraction all take
// long enough to be hit.
std::string GamePackage(GameFiles& files) {
  GamePackageBuilder game;
  game.File("bin/start.exe", "MZ launcher", true);
  for (int i = 0; i < 7; ++i) {
    game.File("data/pack" + std::to_string(i) + ".bin", PackageBytes(10 * kMiB, 40 + i), true);
  }
  std::string text;
  for (int i = 0; text.size() < 6 * kMiB; ++i) text += "line " + std::to_string(i) + " of the game's text\n";
  game.File("text/strings.txt", text);
  for (int i = 0; i < 200; ++i) {
    game.File("small/f" + std::to_string(i) + ".dat", PackageBytes(4096 + i, 900 + i));
  }
  files = game.Files();
  return game.Zip();
}

// One run of the runner, its output read as it comes.
class RunnerProcess {
 public:
  // The runner is killed delayMs after it prints the occurrence-th line
  // starting with killLine ("stage 4", "moved", "download ").
  bool Start(const std::wstring& runner, const std::wstring& directory,
             const std::string& killLine = "", int occurrence = 1, DWORD delayMs = 0) {
    killLine_ = killLine;
    killOccurrence_ = occurrence;
    killDelayMs_ = delayMs;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    read_.reset(readEnd);
    UniqueHandle write(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + runner + L"\" \"" + directory + L"\"";
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(runner.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
      return false;
    }
    process_.reset(info.hProcess);
    CloseHandle(info.hThread);
    write.reset();
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  ~RunnerProcess() {
    if (process_) {
      TerminateProcess(process_.get(), 9);
      WaitForSingleObject(process_.get(), INFINITE);
    }
    if (reader_.joinable()) reader_.join();
  }

  // Kills the runner if it still runs; true when the kill hit a live process.
  bool Kill() {
    const bool alive = WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
    if (alive) TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), INFINITE);
    if (reader_.joinable()) reader_.join();
    return alive;
  }

  // Waits for the end; false on timeout (the runner is then killed).
  bool Finish(DWORD milliseconds, DWORD& exitCode) {
    const bool ended = WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), INFINITE);
    if (reader_.joinable()) reader_.join();
    GetExitCodeProcess(process_.get(), &exitCode);
    return ended;
  }

  bool Ended() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

  // Where the run was when it ended.
  std::string Phase() {
    std::lock_guard<std::mutex> lock(mutex_);
    static const char* const kStages[] = {"manifest", "download", "verify", "inspect", "extract", "move-in"};
    if (moved_ >= kTopLevelItems) return "shortcut and clean-up";
    if (moved_ > 0) return "move-in, between moves";
    if (lastStage_ == 5) return "move-in, before the first move";
    if (downloadEnded_ && !installReported_) return "recovery";
    if (lastStage_ < 0 || lastStage_ > 5) return "start";
    std::string phase = kStages[lastStage_];
    if (lastStage_ == 2) phase += downloadEnded_ ? " (install)" : " (download)";
    return phase;
  }

  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  // Polls rather than blocks: under Wine a console helper of the runner may
  // keep the pipe's write end open after the runner itself has gone.
  void Read() {
    char buffer[4096];
    std::string pending;
    while (true) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &available, nullptr)) break;
      if (available == 0) {
        if (WaitForSingleObject(process_.get(), 2) == WAIT_OBJECT_0) {
          if (PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) continue;
          break;
        }
        continue;
      }
      DWORD got = 0;
      if (!ReadFile(read_.get(), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
      pending.append(buffer, got);
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard<std::mutex> lock(mutex_);
        output_ += line + "\n";
        if (line.compare(0, 6, "stage ") == 0) {
          lastStage_ = std::atoi(line.c_str() + 6);
          installReported_ = downloadEnded_;
        }
        if (line == "moved") ++moved_;
        if (line.compare(0, 9, "download ") == 0) downloadEnded_ = true;
        if (!killLine_.empty() && line.compare(0, killLine_.size(), killLine_) == 0 &&
            --killOccurrence_ == 0) {
          Sleep(killDelayMs_);
          TerminateProcess(process_.get(), 9);
        }
      }
    }
  }

  UniqueHandle process_;
  UniqueHandle read_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
  int lastStage_ = -1;
  std::size_t moved_ = 0;
  bool downloadEnded_ = false;
  bool installReported_ = false;
  std::string killLine_;
  int killOccurrence_ = 0;
  DWORD killDelayMs_ = 0;
};

std::wstring RunnerPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return JoinPath(ParentPath(path), L"reliability_install_runner.exe");
}

std::vector<std::string> RequestHeads(const std::string& tag) {
  std::vector<std::string> heads;
  const std::string log = FetchLog(tag);
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find("\r\n\r\n", start);
    if (end == std::string::npos) break;
    heads.push_back(log.substr(start, end - start));
    start = end + 4;
  }
  return heads;
}

// The chunk a request asked for, or -1 for anything else (the probe asks for
// one byte).
int ChunkOf(const std::string& head) {
  const std::size_t at = head.find("Range: bytes=");
  if (at == std::string::npos) return -1;
  const unsigned long long first = std::strtoull(head.c_str() + at + 13, nullptr, 10);
  const std::size_t dash = head.find('-', at + 13);
  const unsigned long long last = std::strtoull(head.c_str() + dash + 1, nullptr, 10);
  if (last == first) return -1;
  return static_cast<int>(first / kChunk);
}

std::size_t KillTarget() {
  const char* text = std::getenv("TALVORIA_CRASH_KILLS");
  const unsigned long value = text ? std::strtoul(text, nullptr, 10) : 0;
  return value > 0 ? value : 20;
}

class CrashSafetyTest : public DesktopTest {
 protected:
  CrashSafetyTest() : DesktopTest(L"crash") {}

  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    runner_ = RunnerPath();
    ASSERT_TRUE(FileExists(runner_));

    zip_ = GamePackage(files_);
    tag_ = "crash-" + std::to_string(GetTickCount());
    ASSERT_TRUE(WriteServedFile(tag_ + ".zip", zip_));
    const std::string json = ManifestJson()
                                 .Package(zip_)
                                 .ZipName("Veyrendal.zip")
                                 .Url(FileUrl(tag_ + ".zip", "tag=" + tag_))
                                 .Launcher("bin\\start.exe")
                                 .Connections(2)
                                 .Text();
    std::wstring message;
    ASSERT_TRUE(ParseManifest(json, manifest_, message));
    ServeBuiltinManifest(json);
  }

  void TearDown() override {
    DesktopTest::TearDown();
    DeleteFileW((L"T:\\testdata\\www\\" + std::wstring(tag_.begin(), tag_.end()) + L".zip").c_str());
  }

  // Chunks the record calls verified right now (all once package.zip exists).
  std::set<int> VerifiedNow(const std::wstring& games) {
    std::set<int> verified;
    DownloadCache cache;
    std::wstring message;
    if (!OpenDownloadCache(games, manifest_, cache, message, CacheMode::Inspect)) return verified;
    const int count = static_cast<int>((manifest_.size + kChunk - 1) / kChunk);
    if (FileExists(cache.PathOf(kPackageZipName))) {
      for (int i = 0; i < count; ++i) verified.insert(i);
      return verified;
    }
    ResumeRecord record;
    if (LoadResumeRecord(cache, manifest_, record, message, false)) {
      for (int i = 0; i < static_cast<int>(record.chunkStates.size()); ++i) {
        if (record.chunkStates[i] == kChunkVerified) verified.insert(i);
      }
    }
    return verified;
  }

  // The game exactly as packaged (an empty text when it is), and what else
  // is left beside it: stages, the cache, anything unexpected.
  std::string Corruption(const std::wstring& games) {
    std::string problems;
    for (const auto& [relative, content] : files_) {
      if (ReadWholeFile(JoinPath(games, relative)) != content) problems += "differs or missing\n";
    }
    return problems;
  }

  struct Leftovers {
    std::size_t stages = 0;
    std::size_t caches = 0;
    std::size_t strangers = 0;
  };
  Leftovers LeftBeside(const std::wstring& games) {
    Leftovers left;
    for (const std::wstring& name : ListFolder(games)) {
      if (name == L".mure-installer-record") continue;  // the install's own account of the game
      if (name.compare(0, 12, L".mure-stage-") == 0) {
        ++left.stages;
      } else if (name.compare(0, 16, L".mure-installer-") == 0) {
        ++left.caches;
      } else if (name != L"bin" && name != L"data" && name != L"text" && name != L"small") {
        ++left.strangers;
      }
    }
    return left;
  }

  // Exactly one shortcut, under the first name, and no temporary file.
  bool OneShortcut() { return ListFolder(desktop_) == std::vector<std::wstring>{L"Veyrendal.lnk"}; }

  // Counts requests for chunks that were verified when the run started.
  std::size_t RefetchedSince(std::size_t logged, const std::set<int>& verified) {
    const std::vector<std::string> heads = RequestHeads(tag_);
    std::size_t refetched = 0;
    for (std::size_t i = logged; i < heads.size(); ++i) {
      const std::size_t again = verified.count(ChunkOf(heads[i]));
      if (again > 0) ADD_FAILURE() << "verified chunk " << ChunkOf(heads[i]) << " fetched again";
      refetched += again;
    }
    return refetched;
  }

  // Between a kill and the restart the player plays or mods: a file put
  // inside each of the game's folders that already stands in place.
  void AddPlayerFiles(const std::wstring& games, std::map<std::wstring, std::string>& added) {
    for (const wchar_t* folder : {L"bin", L"data", L"small", L"text"}) {
      const std::wstring in = JoinPath(games, folder);
      const DWORD attributes = GetFileAttributesW(in.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      const std::wstring path = JoinPath(in, L"player-" + std::to_wstring(added.size()) + L".sav");
      const std::string content = "saved game " + std::to_string(added.size());
      if (WriteWholeFile(path, content)) added[path] = content;
    }
  }

  static std::size_t PlayerFilesLost(const std::map<std::wstring, std::string>& added) {
    std::size_t lost = 0;
    for (const auto& [path, content] : added) lost += ReadWholeFile(path) == content ? 0 : 1;
    return lost;
  }

  static bool IsMoveInPhase(const std::string& phase) {
    return phase.compare(0, 7, "move-in") == 0 || phase == "shortcut and clean-up";
  }

  void ClearDesktop() {
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
  }

  std::wstring runner_;
  GameFiles files_;
  std::string zip_;
  std::string tag_;
  Manifest manifest_;
};

// Where a kill can be aimed: the line of the runner's output it follows, and
// the stage's usual length in milliseconds (the delay is drawn below it).
struct Aim {
  const char* line;
  int occurrenceCount;  // the n-th such line, n drawn from 1 to this
  std::size_t within;
};

const Aim kAims[] = {
    {"stage 1", 1, 400},  // download
    {"stage 2", 1, 60},   // verification
    {"stage 3", 1, 3},    // inspection
    {"stage 4", 1, 400},  // extraction
    {"stage 5", 1, 4},    // the journal, before the first move
    {"moved", 3, 2},      // between two moves
    {"moved", 4, 40},     // after the last move: the shortcut and the clean-up
    {"download ", 1, 15}, // the install job's start: the recovery of an earlier kill
};

TEST_F(CrashSafetyTest, KilledRunsRestartAndFinishWithoutCorruptionOrRefetchedChunks) {
  // A clean run sets the time scale of the kills.
  const std::wstring clean = JoinPath(scratch_.path(), L"clean");
  ASSERT_TRUE(CreateDirectoryW(clean.c_str(), nullptr));
  const DWORD started = GetTickCount();
  DWORD exitCode = 1;
  {
    RunnerProcess run;
    ASSERT_TRUE(run.Start(runner_, clean));
    ASSERT_TRUE(run.Finish(120000, exitCode));
    ASSERT_EQ(exitCode, 0u) << run.Output();
  }
  const DWORD cleanMs = GetTickCount() - started;
  EXPECT_EQ(Corruption(clean), "");
  RemoveTree(clean);
  ClearDesktop();

  const std::size_t target = KillTarget();
  Mutator random(7331);
  std::size_t kills = 0, missed = 0, rounds = 0, corrupt = 0, refetched = 0, unfinished = 0;
  std::size_t stagesLeft = 0, cachesLeft = 0, strangersLeft = 0, shortcutFaults = 0;
  std::size_t changedOutside = 0, windowKills = 0, playerFilesLost = 0, downloadedAgain = 0;
  std::map<std::string, std::size_t> killsByPhase;
  while (kills < target && rounds < target) {
    const std::wstring games = JoinPath(scratch_.path(), L"round-" + std::to_wstring(++rounds));
    ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
    // Every drive of the prefix, as the hostile-archive suite walks them:
    // a killed run must leave nothing anywhere but in the install directory
    // and on the desktop (the suite runs alone, so nothing else writes).
    const DriveSnapshot before = TakeSnapshot();
    std::map<std::wstring, std::string> playerFiles;
    bool afterMoveInKill = false;
    // Up to four kills, then a run that is left to finish.
    for (int attempt = 0; attempt <= 4; ++attempt) {
      const bool last = attempt == 4 || kills >= target;
      const std::set<int> verified = VerifiedNow(games);
      AddPlayerFiles(games, playerFiles);
      const std::size_t logged = RequestHeads(tag_).size();
      // A run after a kill in the move-in finishes it from the stage: it
      // asks for no byte of the package.
      const auto countDownloadAgain = [&] {
        if (afterMoveInKill && RequestHeads(tag_).size() > logged) {
          ADD_FAILURE() << "round " << rounds << ": the package was asked for again";
          ++downloadedAgain;
        }
      };
      if (last) {
        RunnerProcess run;
        ASSERT_TRUE(run.Start(runner_, games));
        const bool ended = run.Finish(180000, exitCode);
        refetched += RefetchedSince(logged, verified);
        countDownloadAgain();
        if (!ended || exitCode != 0) {
          ADD_FAILURE() << "restart did not finish:\n" << run.Output();
          ++unfinished;
        }
        break;
      }
      bool hit = false;
      bool finished = false;
      std::string phase;
      std::string output;
      if (attempt == 0 && rounds % 3 == 0) {
        // The installer program itself, pressed once and killed at a random
        // moment, as a player's crash or power cut would.
        RememberInstallDirectory(games);
        InstallerProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.WaitCaption(kCaptionStart, 30000));
        // Pressed at once: a press during the prepare job starts the
        // download as soon as that job has ended.
        ASSERT_TRUE(program.Press());
        Sleep(static_cast<DWORD>(random.Below(cleanMs)));
        finished = program.Caption() == kCaptionLaunch;
        hit = !finished && program.Running();
        program.Kill();
        phase = "window, at random";
        windowKills += hit ? 1 : 0;
      } else {
        RunnerProcess run;
        if (attempt % 2 == 1) {
          const Aim& aim = kAims[random.Below(sizeof kAims / sizeof kAims[0])];
          const int occurrence = 1 + static_cast<int>(random.Below(aim.occurrenceCount));
          ASSERT_TRUE(run.Start(runner_, games, aim.line, occurrence,
                                static_cast<DWORD>(random.Below(aim.within))));
          run.Finish(180000, exitCode);
          hit = exitCode == 9;
        } else {
          ASSERT_TRUE(run.Start(runner_, games));
          Sleep(static_cast<DWORD>(random.Below(cleanMs)));
          hit = run.Kill();
        }
        output = run.Output();
        // A kill after the install succeeded (the runner was only exiting)
        // hit nothing.
        finished = output.find("install 1") != std::string::npos ||
                   output.find("download 3") != std::string::npos;
        hit = hit && !finished;
        phase = run.Phase();
      }
      refetched += RefetchedSince(logged, verified);
      countDownloadAgain();
      afterMoveInKill = hit && IsMoveInPhase(phase);
      if (hit) {
        ++kills;
        ++killsByPhase[phase];
        continue;
      }
      // The run ended by itself before the kill: it must have installed.
      ++missed;
      if (!finished) {
        ADD_FAILURE() << "run did not finish:\n" << output;
        ++unfinished;
      }
      break;
    }
    const std::size_t lost = PlayerFilesLost(playerFiles);
    EXPECT_EQ(lost, 0u) << "round " << rounds << ": files the player added were changed or lost";
    playerFilesLost += lost;
    const std::string problems = Corruption(games);
    EXPECT_EQ(problems, "") << "round " << rounds;
    corrupt += problems.empty() ? 0 : 1;
    const Leftovers left = LeftBeside(games);
    stagesLeft += left.stages;
    cachesLeft += left.caches;
    strangersLeft += left.strangers;
    if (!OneShortcut()) {
      ADD_FAILURE() << "round " << rounds << ": the desktop holds " << ListFolder(desktop_).size()
                    << " files";
      ++shortcutFaults;
    }
    const std::vector<std::wstring> changes =
        CompareSnapshots(before, TakeSnapshot(), {games + L"\\", desktop_ + L"\\"});
    for (const std::wstring& change : changes) ADD_FAILURE() << "changed outside: " << WideToUtf8(change);
    changedOutside += changes.size();
    RemoveTree(games);
    ClearDesktop();
  }

  std::printf("crash safety: clean run %lu ms; %zu kills in %zu installs, %zu of them of the installer "
              "program (%zu kills came after the end)\n",
              static_cast<unsigned long>(cleanMs), kills, rounds, windowKills, missed);
  for (const auto& [phase, count] : killsByPhase) std::printf("  killed during %s: %zu\n", phase.c_str(), count);
  std::printf("  restarts that did not end in a complete install %zu, corrupt installs %zu, verified "
              "chunks fetched again %zu, packages asked for again after a kill in the move-in %zu, "
              "stage folders left %zu, caches left %zu, other items left %zu, desktops without "
              "exactly one shortcut %zu, files changed outside %zu, files of the player's inside the "
              "install folder changed or lost %zu\n",
              unfinished, corrupt, refetched, downloadedAgain, stagesLeft, cachesLeft, strangersLeft,
              shortcutFaults, changedOutside, playerFilesLost);
  ReportSuite("crash-kills", kills,
              unfinished + corrupt + refetched + downloadedAgain + stagesLeft + cachesLeft +
                  strangersLeft + shortcutFaults + changedOutside + playerFilesLost);
  EXPECT_GE(kills, target);
  // Each count the report prints is a promise of its own.
  EXPECT_EQ(unfinished, 0u) << "restarts that did not end in a complete install";
  EXPECT_EQ(corrupt, 0u) << "installs that differ from the package";
  EXPECT_EQ(refetched, 0u) << "verified chunks fetched again";
  EXPECT_EQ(downloadedAgain, 0u) << "packages asked for again after a kill in the move-in";
  EXPECT_EQ(stagesLeft, 0u) << "stage folders left";
  EXPECT_EQ(cachesLeft, 0u) << "download caches left";
  EXPECT_EQ(strangersLeft, 0u) << "other items left beside the game";
  EXPECT_EQ(shortcutFaults, 0u) << "desktops without exactly one shortcut";
  EXPECT_EQ(changedOutside, 0u) << "files changed outside the install directory and the desktop";
  EXPECT_EQ(playerFilesLost, 0u) << "files of the player's changed or lost";
}

// Kills swept across the move-in, from the journal's first save to the
// shortcut and the clean-up after it: each leaves its state, and the next
// run makes a complete install of it.
TEST_F(CrashSafetyTest, KillsAcrossTheMoveInAllEndInACompleteInstall) {
  struct Point {
    const char* line;
    int occurrence;
    DWORD delay;
  };
  const Point points[] = {{"stage 5", 1, 0}, {"stage 5", 1, 2}, {"moved", 1, 0}, {"moved", 2, 0},
                          {"moved", 3, 0},   {"moved", 4, 0},   {"moved", 4, 5},  {"moved", 4, 15},
                          {"moved", 4, 40}};
  SuiteCases suite("crash-move-in");
  for (const Point& point : points) {
    suite.Next();
    const std::wstring games = JoinPath(scratch_.path(), L"movein");
    ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
    DWORD exitCode = 0;
    bool finishedFirst = false;
    std::string phase;
    {
      RunnerProcess run;
      ASSERT_TRUE(run.Start(runner_, games, point.line, point.occurrence, point.delay));
      run.Finish(180000, exitCode);
      finishedFirst = run.Output().find("install 1") != std::string::npos;
      phase = run.Phase();
    }
    std::size_t moved = 0;
    for (const wchar_t* item : {L"bin", L"data", L"small", L"text"}) moved += FileExists(JoinPath(games, item)) ? 1 : 0;
    const Leftovers leftByKill = LeftBeside(games);
    const std::size_t shortcuts = ListFolder(desktop_).size();
    std::map<std::wstring, std::string> playerFiles;
    AddPlayerFiles(games, playerFiles);
    const std::size_t logged = RequestHeads(tag_).size();
    RunnerProcess again;
    ASSERT_TRUE(again.Start(runner_, games));
    const bool ended = again.Finish(180000, exitCode);
    std::string seen = again.Output();
    seen = seen.substr(seen.rfind('\n', seen.size() - 2) + 1);
    const Leftovers left = LeftBeside(games);
    const bool complete = ended && exitCode == 0 && Corruption(games).empty() && left.stages == 0 &&
                          left.caches == 0 && left.strangers == 0 && OneShortcut() &&
                          PlayerFilesLost(playerFiles) == 0 &&
                          (finishedFirst || RequestHeads(tag_).size() == logged);
    EXPECT_TRUE(complete) << again.Output();
    EXPECT_EQ(PlayerFilesLost(playerFiles), 0u);
    if (!finishedFirst) {
      EXPECT_EQ(RequestHeads(tag_).size(), logged) << "the package was asked for again";
    }
    std::printf("kill %lu ms after %s #%d (%s): %s; %zu of 4 items moved, %zu stage(s), cache %s, "
                "%zu desktop file(s); the restart %s: %s",
                static_cast<unsigned long>(point.delay), point.line, point.occurrence, phase.c_str(),
                finishedFirst ? "the install had finished" : "killed", moved, leftByKill.stages,
                leftByKill.caches ? "kept" : "gone", shortcuts,
                complete ? "completes the install" : "FAILS", seen.c_str());
    RemoveTree(games);
    ClearDesktop();
  }
  suite.Report();
}

}  // namespace
