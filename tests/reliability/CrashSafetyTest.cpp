// Crash safety: the real download and install jobs, run by a headless runner
// process, are killed at seeded random moments and started again, several
// times per install, until one run finishes. Counted: installs that end
// corrupt, chunks the record had verified that were fetched again (seen at
// the server), and restarts that cannot finish. Reported: stage folders the
// kills leave, and what a kill in the move-in burst leaves and shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/UniqueHandles.h"
#include "download/DownloadCache.h"
#include "download/ResumeRecord.h"
#include "install/PathUtils.h"
#include "net/ManifestParser.h"
#include "net/Sha256Hasher.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/install/TestDesktop.h"
#include "tests/install/ZipWriter.h"
#include "tests/reliability/Fuzz.h"
#include "tests/support/NetTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kChunk = ChunkPlan::ChunkSize;
constexpr int kMovingFilesStage = 5;

// The game as installed: relative path -> content.
using GameFiles = std::map<std::wstring, std::string>;

// A package of three chunks with stored and deflated entries, so that the
// download, both verifications, the inspection and the extraction all take
// long enough to be hit.
std::string GamePackage(GameFiles& files) {
  std::vector<ZipWriterEntry> entries;
  const auto add = [&](const std::string& name, const std::string& data, std::uint16_t method) {
    ZipWriterEntry entry = FileEntry("Veyrendal/" + name, data);
    entry.method = method;
    entries.push_back(entry);
    std::wstring relative(name.begin(), name.end());
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    files[relative] = data;
  };
  add("bin/start.exe", "MZ launcher", 0);
  for (int i = 0; i < 7; ++i) add("data/pack" + std::to_string(i) + ".bin", PackageBytes(10 * kMiB, 40 + i), 0);
  std::string text;
  for (int i = 0; text.size() < 6 * kMiB; ++i) text += "line " + std::to_string(i) + " of the game's text\n";
  add("text/strings.txt", text, 8);
  for (int i = 0; i < 200; ++i) add("small/f" + std::to_string(i) + ".dat", PackageBytes(4096 + i, 900 + i), 8);
  return BuildZip(entries);
}

// One run of the runner, its output read as it comes.
class RunnerProcess {
 public:
  // killAtStage: the runner is killed killDelayMs after it begins that stage.
  bool Start(const std::wstring& runner, const std::wstring& directory, int killAtStage = -1,
             DWORD killDelayMs = 0) {
    killAtStage_ = killAtStage;
    killDelayMs_ = killDelayMs;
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

  // Where the run was: the last stage begun, and whether the download had ended.
  std::string Phase() {
    std::lock_guard<std::mutex> lock(mutex_);
    static const char* const kStages[] = {"manifest", "download", "verify", "inspect", "extract", "move-in"};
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
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        output_ += line + "\n";
        if (line.compare(0, 6, "stage ") == 0) {
          lastStage_ = std::atoi(line.c_str() + 6);
          if (lastStage_ == killAtStage_) {
            Sleep(killDelayMs_);
            TerminateProcess(process_.get(), 9);
          }
        }
        if (line.compare(0, 9, "download ") == 0) downloadEnded_ = true;
      }
    }
  }

  UniqueHandle process_;
  UniqueHandle read_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
  int lastStage_ = -1;
  bool downloadEnded_ = false;
  int killAtStage_ = -1;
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

std::vector<std::wstring> StageFolders(const std::wstring& games) {
  std::vector<std::wstring> stages;
  for (const std::wstring& name : ListFolder(games)) {
    if (name.compare(0, 12, L".mure-stage-") == 0) stages.push_back(name);
  }
  return stages;
}

std::size_t KillTarget() {
  const char* text = std::getenv("TALVORIA_CRASH_KILLS");
  const unsigned long value = text ? std::strtoul(text, nullptr, 10) : 0;
  return value > 0 ? value : 20;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    runner_ = RunnerPath();
    ASSERT_TRUE(FileExists(runner_));
    desktop_ = JoinPath(scratch_.path(), L"Desktop");
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
    testDesktop_ = std::make_unique<TestDesktop>(desktop_);
    ASSERT_TRUE(testDesktop_->ok());

    zip_ = GamePackage(files_);
    tag_ = "crash-" + std::to_string(GetTickCount());
    ASSERT_TRUE(WriteServedFile(tag_ + ".zip", zip_));
    std::string json = "{\"version\":\"1.0\",\"size\":" + std::to_string(zip_.size()) +
                       ",\"zip_name\":\"Veyrendal.zip\",\"sha256\":\"" + Sha256Of(zip_) + "\",\"url\":\"" +
                       FileUrl(tag_ + ".zip", "tag=" + tag_) +
                       "\",\"mirrors\":[],\"launcher\":\"bin\\\\start.exe\",\"connections\":2,"
                       "\"chunk_sha256\":[";
    for (std::uint64_t i = 0; i * kChunk < zip_.size(); ++i) {
      json += std::string(i > 0 ? "," : "") + "\"" + Sha256Of(zip_.substr(i * kChunk, kChunk)) + "\"";
    }
    json += "]}";
    std::wstring message;
    ASSERT_TRUE(ParseManifest(json, manifest_, message));
    ServeBuiltinManifest(json);
  }

  void TearDown() override {
    testDesktop_.reset();
    DeleteFileW((L"T:\\testdata\\www\\" + std::wstring(tag_.begin(), tag_.end()) + L".zip").c_str());
  }

  // Chunks the record calls verified right now (all once package.zip exists).
  std::set<int> VerifiedNow(const std::wstring& games) {
    std::set<int> verified;
    DownloadCache cache;
    std::wstring message;
    if (!OpenDownloadCache(games, manifest_, cache, message, CacheMode::Inspect)) return verified;
    const int count = static_cast<int>(ChunkPlan::ChunkCount(manifest_.size));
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

  // The game exactly as packaged, nothing else but leftover stages.
  std::string Corruption(const std::wstring& games) {
    std::string problems;
    for (const auto& [relative, content] : files_) {
      if (ReadWholeFile(JoinPath(games, relative)) != content) problems += "differs or missing\n";
    }
    for (const std::wstring& name : ListFolder(games)) {
      if (name != L"bin" && name != L"data" && name != L"text" && name != L"small" &&
          name.compare(0, 12, L".mure-stage-") != 0) {
        problems += "unexpected item left in the install directory\n";
      }
    }
    return problems;
  }

  // Counts requests for chunks that were verified when the run started.
  std::size_t RefetchedSince(std::size_t logged, const std::set<int>& verified) {
    const std::vector<std::string> heads = RequestHeads(tag_);
    std::size_t refetched = 0;
    for (std::size_t i = logged; i < heads.size(); ++i) {
      refetched += verified.count(ChunkOf(heads[i]));
    }
    return refetched;
  }

  void ClearDesktop() {
    for (const std::wstring& name : ListFolder(desktop_)) DeleteFileW(JoinPath(desktop_, name).c_str());
  }

  ScratchDirectory scratch_{L"crash"};
  std::wstring runner_;
  std::wstring desktop_;
  std::unique_ptr<TestDesktop> testDesktop_;
  GameFiles files_;
  std::string zip_;
  std::string tag_;
  Manifest manifest_;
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
  std::size_t stagesLeft = 0;
  std::map<std::string, std::size_t> killsByPhase;
  while (kills < target && rounds < target) {
    const std::wstring games = JoinPath(scratch_.path(), L"round-" + std::to_wstring(++rounds));
    ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
    bool movedIn = false;
    // Up to four kills, then a run that is left to finish.
    for (int attempt = 0; attempt <= 4; ++attempt) {
      const bool last = attempt == 4 || kills >= target;
      const std::set<int> verified = VerifiedNow(games);
      const std::size_t logged = RequestHeads(tag_).size();
      RunnerProcess run;
      if (last) {
        ASSERT_TRUE(run.Start(runner_, games));
        const bool ended = run.Finish(180000, exitCode);
        refetched += RefetchedSince(logged, verified);
        if (!ended || exitCode != 0) {
          if (movedIn) {
            std::string seen = run.Output();
            seen = seen.substr(seen.rfind('\n', seen.size() - 2) + 1);
            std::printf("  round %zu, restart after a move-in kill: %s", rounds, seen.c_str());
          } else {
            ADD_FAILURE() << "restart did not finish:\n" << run.Output();
            ++unfinished;
          }
        }
        break;
      }
      // Every other kill is aimed at a stage (download, verification,
      // inspection, extraction), so that short stages are hit too; the rest
      // land anywhere in a run's length.
      bool hit = false;
      if (attempt % 2 == 1) {
        const int stage = 1 + static_cast<int>(random.Below(4));
        // Within the stage's usual length: verification and inspection are short.
        const std::size_t within = stage == 2 ? 60 : stage == 3 ? 3 : 400;
        ASSERT_TRUE(run.Start(runner_, games, stage, static_cast<DWORD>(random.Below(within))));
        run.Finish(180000, exitCode);
        hit = exitCode == 9;
      } else {
        ASSERT_TRUE(run.Start(runner_, games));
        Sleep(static_cast<DWORD>(random.Below(cleanMs)));
        hit = run.Kill();
      }
      // A kill after the install succeeded (the runner was only exiting)
      // hit nothing.
      hit = hit && run.Output().find("install 1") == std::string::npos;
      const std::string phase = run.Phase();
      if (hit) {
        ++kills;
        ++killsByPhase[phase];
        movedIn = movedIn || phase == "move-in";
      }
      refetched += RefetchedSince(logged, verified);
      if (!hit) {
        // The run ended by itself before the kill: the install is done (or
        // failed, which the check below reports).
        ++missed;
        if (run.Output().find("install 1") == std::string::npos && !movedIn) {
          ADD_FAILURE() << "run did not finish:\n" << run.Output();
          ++unfinished;
        }
        break;
      }
    }
    stagesLeft += StageFolders(games).size();
    if (!movedIn) {
      const std::string problems = Corruption(games);
      EXPECT_EQ(problems, "") << "round " << rounds;
      corrupt += problems.empty() ? 0 : 1;
    }
    RemoveTree(games);
    ClearDesktop();
  }

  std::printf("crash safety: clean run %lu ms; %zu kills in %zu installs (%zu kills came after the end)\n",
              static_cast<unsigned long>(cleanMs), kills, rounds, missed);
  for (const auto& [phase, count] : killsByPhase) std::printf("  killed during %s: %zu\n", phase.c_str(), count);
  std::printf("  corrupt installs %zu, verified chunks fetched again %zu, restarts that did not finish %zu, "
              "stage folders left %zu\n",
              corrupt, refetched, unfinished, stagesLeft);
  ReportSuite("crash-kills", kills, corrupt + refetched + unfinished);
  EXPECT_GE(kills, target);
  EXPECT_EQ(corrupt, 0u);
  EXPECT_EQ(refetched, 0u);
  EXPECT_EQ(unfinished, 0u);
}

// Not required to recover: what a kill during the move-in burst leaves on
// disk and what the player is told when starting again. The kills land at
// growing delays after the runner announces the move-in.
TEST_F(CrashSafetyTest, KillDuringTheMoveInIsMeasured) {
  const DWORD delays[] = {0, 10, 40, 150};
  for (const DWORD delay : delays) {
    const std::wstring games = JoinPath(scratch_.path(), L"movein-" + std::to_wstring(delay));
    ASSERT_TRUE(CreateDirectoryW(games.c_str(), nullptr));
    DWORD exitCode = 0;
    bool finishedFirst = false;
    {
      RunnerProcess run;
      ASSERT_TRUE(run.Start(runner_, games, kMovingFilesStage, delay));
      run.Finish(180000, exitCode);
      finishedFirst = run.Output().find("install 1") != std::string::npos;
    }
    std::size_t moved = 0;
    for (const wchar_t* item : {L"bin", L"data", L"small", L"text"}) moved += FileExists(JoinPath(games, item)) ? 1 : 0;
    const bool cacheLeft = !VerifiedNow(games).empty();
    const std::size_t shortcuts = ListFolder(desktop_).size();
    const std::size_t stages = StageFolders(games).size();
    RunnerProcess again;
    ASSERT_TRUE(again.Start(runner_, games));
    again.Finish(180000, exitCode);
    std::string seen = again.Output();
    seen = seen.substr(seen.rfind('\n', seen.size() - 2) + 1);
    std::printf("move-in kill after %lu ms: %s; %zu of 4 top-level items moved, %zu stage folder(s) left, "
                "cache %s, %zu shortcut(s); the restart %s: %s",
                static_cast<unsigned long>(delay), finishedFirst ? "the install had finished" : "killed",
                moved, stages, cacheLeft ? "kept" : "gone", shortcuts,
                exitCode == 0 ? "finishes" : "stops", seen.c_str());
    RemoveTree(games);
    ClearDesktop();
  }
  ReportSuite("crash-move-in-measured", sizeof delays / sizeof delays[0], 0);
}

}  // namespace
