// The writing half of extraction: helper threads that create, write, flush
// and close the stage's new files in the order extraction hands them over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/SlotRing.h"
#include "core/UniqueHandles.h"
#include "core/WorkerJob.h"
#include "install/PathUtils.h"
#include "install/StageDirectory.h"

// Extraction inflates the next data while one helper creates files and
// writes what came before, and others flush and close the files already
// written. A flush mostly waits for the disk, and the file system commits
// the flushes that wait at the same time together, so several flushers keep
// up with many small files where one would hold the writing back. The writer
// works strictly in the order it was handed its work, the flushers take the
// files in that order, and when several things fail the one reported is the
// first in that order, as if one thread had done it all.
class StageFileWriter {
 public:
  // Each buffer carries at most this much of one file's data.
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // Buffers and file places are allocated here; none while extracting. The
  // stage records and creates the files, on the writing helper only, until
  // Finish.
  StageFileWriter(StageDirectory& stage, HANDLE stopEvent, ProgressCallbackFn progress,
                  void* context, std::uint64_t total);
  // Drops whatever is still queued and ends the helpers (the path of an
  // exception; Finish is the ordinary end).
  ~StageFileWriter();
  StageFileWriter(const StageFileWriter&) = delete;
  StageFileWriter& operator=(const StageFileWriter&) = delete;

  // Starts the helper threads. A helper the system refuses to start is
  // replaced by doing its work at once on the thread that hands it over
  // (the flushing, when not one flusher starts).
  void Start();

  // Queues a new file of the stage (a path relative to it); the data and the
  // end that follow belong to it. False once the writer has stopped (at a
  // failure or a stop request): nothing more will be done.
  bool QueueFile(const std::wstring& relativePath);
  // A buffer of kBufferSize bytes for the current file's next data, waiting
  // while every buffer is queued. Null once the writer has stopped.
  unsigned char* DataBuffer();
  // Queues the first `length` bytes of the buffer from DataBuffer.
  void QueueData(std::size_t length);
  // Queues the end of the current file: it is flushed when `flush` says the
  // entry passed every check, then closed either way.
  void QueueEnd(bool flush);

  // Nothing more will be queued: waits until everything queued has been
  // carried out, ends the helpers and closes every file. True only when all
  // of it was created, written, flushed as asked and closed. A failure leaves
  // its message; a stop request, looked for before every write and flush
  // (StopPoll), ends the work early without one. Bytes written: Written().
  bool Finish(std::wstring& message);
  std::uint64_t Written() const { return written_; }

 private:
  // A file between its creation and its close. Its lock holds the chain of
  // the file's folder when it is the last file created there before the
  // writer moved on to another folder; otherwise an older chain or nothing.
  struct FilePlace {
    UniqueHandle file;
    DirectoryChainLock parentLock;
    std::uint64_t ordinal = 0;  // the file's place in the archive's order
    std::uint64_t bytes = 0;    // written to it
    bool flush = false;
  };
  struct Piece {
    enum Kind { File, Data, End } kind = Data;
    std::unique_ptr<unsigned char[]> data;
    std::size_t length = 0;
    const std::wstring* relativePath = nullptr;  // File: the caller's string
    bool flush = false;                          // End
  };
  // The first failure in archive order, met by either helper.
  struct Failure {
    std::uint64_t ordinal = 0;
    const wchar_t* message = nullptr;
  };

  // What the job thread, the writer and the flushers share besides the
  // rings, which carry the work and lock themselves. Under `lock`: the bytes
  // of finished files still unflushed (the writer adds them and waits on
  // `changed` while they are above the limit, a flusher removes them once
  // the file is closed), `stopped` (StopEverything, from any thread) and the
  // flushing's stop and first failure (any flusher). The writing's stop,
  // first failure and exception are the writer's alone (the job thread's,
  // when no writer runs). The job thread reads the outcome only once
  // EndPipeline has ended every helper.
  struct Shared {
    SRWLOCK lock;
    CONDITION_VARIABLE changed;
    std::uint64_t unflushed = 0;
    bool stopped = false;
    bool flushingStopped = false;
    Failure flushFailure;
    bool writingStopped = false;
    Failure writeFailure;
    bool thrown = false;  // out of memory on the writer; rethrown by Finish
  };

  // The writer's loop and the flushers' loop, each on its own thread.
  static unsigned __stdcall WriterMain(void* self);
  static unsigned __stdcall FlusherMain(void* self);
  // The writer's steps: one piece, and what each kind of piece does.
  bool WriteOne();
  void CreateNext(const Piece& piece);
  void WriteData(const Piece& piece);
  void EndFile(const Piece& piece);
  void StopWriting(const wchar_t* failure);
  bool WaitForFlushes();
  // The flushers' step, and how the flushing stops.
  bool FlushOne(StopPoll& stop);
  void StopFlushing(std::uint64_t failedOrdinal);
  bool HasFlusher() const { return !flushers_.empty(); }
  void CountUnflushed(std::uint64_t added, std::uint64_t removed);
  // Every ring shut: each thread drops its work at its next step.
  void StopEverything();
  // The one end of the pipeline, whichever way it ends.
  void EndPipeline(bool drain);

  StageDirectory& stage_;
  HANDLE stopEvent_;
  ProgressCallbackFn progress_;
  void* context_;
  std::uint64_t total_;
  std::unique_ptr<FilePlace[]> places_;
  SlotRing<Piece> pieces_;             // job thread -> writer
  SlotRing<FilePlace*> writtenFiles_;  // writer -> flushers
  SlotRing<FilePlace*> freePlaces_;    // flushers -> writer
  Shared shared_;
  UniqueHandle writer_;
  std::vector<UniqueHandle> flushers_;

  // The writer's own.
  DirectoryChainLock followLock_;  // the chain of the folder files are created in
  std::wstring followedParent_;
  FilePlace* previous_ = nullptr;  // the place of the file created last
  FilePlace* current_ = nullptr;   // the file the next data and end belong to
  std::uint64_t ordinal_ = 0;
  std::uint64_t written_ = 0;
  StopPoll writerStop_;
};
