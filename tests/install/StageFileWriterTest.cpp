// The writing half of extraction on its own: files created, written, flushed
// and closed in the order they were handed over, by its helper threads or,
// when the system refuses to start them, on the thread that hands them over,
// with the same files, the same messages and the same end at a stop.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "install/InstallMessages.h"
#include "install/PathUtils.h"
#include "install/StageDirectory.h"
#include "install/StageFileWriter.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadRefusal.h"

namespace {

struct StagedFile {
  std::wstring path;  // relative to the stage; the writer keeps a pointer to it
  std::string data;
};

// Hands the files over as extraction does; false once the writer has stopped.
// `beforeFile` runs before each file is handed over.
template <typename BeforeFile>
bool HandOver(StageFileWriter& writer, const std::vector<StagedFile>& files,
              BeforeFile beforeFile) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    beforeFile(i);
    if (!writer.QueueFile(files[i].path)) return false;
    for (std::size_t at = 0; at < files[i].data.size(); at += StageFileWriter::kBufferSize) {
      unsigned char* buffer = writer.DataBuffer();
      if (buffer == nullptr) return false;
      const std::size_t n = std::min(StageFileWriter::kBufferSize, files[i].data.size() - at);
      std::memcpy(buffer, files[i].data.data() + at, n);
      writer.QueueData(n);
    }
    writer.QueueEnd(true);
  }
  return true;
}

class StageFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    files_ = {{L"start.exe", "MZ launcher"},
              {L"big.bin", PackageBytes(3 * StageFileWriter::kBufferSize + 7, 5)},
              {L"readme.txt", "read me"}};
  }

  std::wstring Staged(const std::wstring& name) const { return JoinPath(stage_.path, name); }

  ScratchDirectory scratch_{L"stage-writer"};
  UniqueHandle stop_;
  StageDirectory stage_;
  std::vector<StagedFile> files_;
};

TEST_F(StageFileWriterTest, HelpersRefusedDoTheSameWorkOnTheHandingThread) {
  enum Scene { AllWritten, SecondCannotBeCreated, StopBeforeTheSecond };
  const struct {
    const char* what;
    Scene scene;
  } scenes[] = {
      {"every file written", AllWritten},
      {"a folder stands where the second file goes", SecondCannotBeCreated},
      {"stop requested before the second file", StopBeforeTheSecond},
  };
  for (const bool refused : {false, true}) {
    for (const auto& s : scenes) {
      SCOPED_TRACE(std::string(refused ? "helpers refused: " : "helpers started: ") + s.what);
      ASSERT_TRUE(ResetEvent(stop_.get()));
      stage_ = StageDirectory();
      stage_.path = JoinPath(scratch_.path(), L".mure-stage-writer");
      ASSERT_TRUE(RemoveTree(stage_.path));
      ASSERT_TRUE(CreateDirectoryW(stage_.path.c_str(), nullptr));
      stage_.owned = true;
      if (s.scene == SecondCannotBeCreated) {
        ASSERT_TRUE(CreateDirectoryW(Staged(files_[1].path).c_str(), nullptr));
      }

      std::wstring message;
      bool finished = false;
      bool handedOver = false;
      std::uint64_t written = 0;
      std::uint64_t total = 0;
      for (const StagedFile& file : files_) total += file.data.size();
      {
        StageFileWriter writer(stage_, stop_.get(), nullptr, nullptr, total);
        if (refused) {
          ThreadRefusal refusal;
          ASSERT_TRUE(refusal.Refusing());
          writer.Start();
        } else {
          writer.Start();
        }
        handedOver = HandOver(writer, files_, [&](std::size_t i) {
          if (s.scene == StopBeforeTheSecond && i == 1) SetEvent(stop_.get());
        });
        finished = writer.Finish(message);
        written = writer.Written();
      }

      EXPECT_EQ(finished, s.scene == AllWritten);
      EXPECT_EQ(message, s.scene == SecondCannotBeCreated ? kMsgCreateStageFile : L"");
      if (s.scene == AllWritten) {
        EXPECT_TRUE(handedOver);
        EXPECT_EQ(written, total);
        for (const StagedFile& file : files_) {
          EXPECT_EQ(ReadWholeFile(Staged(file.path)), file.data);
        }
        EXPECT_EQ(stage_.createdFiles.size(), files_.size()) << "each recorded for removal";
      } else {
        // Nothing handed over after the failure or the stop reaches the disk.
        EXPECT_LE(written, files_[0].data.size());
        EXPECT_TRUE(IsPathAbsent(Staged(files_[2].path)));
      }
      if (s.scene == SecondCannotBeCreated) {
        // Everything before the failure was carried out, and only that.
        EXPECT_EQ(written, files_[0].data.size());
        EXPECT_EQ(ReadWholeFile(Staged(files_[0].path)), files_[0].data);
        EXPECT_EQ(stage_.createdFiles, std::vector<std::wstring>{Staged(files_[0].path)});
      }
      stage_ = StageDirectory();
    }
  }
}

}  // namespace
