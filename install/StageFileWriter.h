// The writing half of extraction: a helper thread that writes, flushes and
// closes the stage's new files in the order extraction hands them over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/SlotRing.h"
#include "core/UniqueHandles.h"
#include "core/WorkerJob.h"
#include "install/PathUtils.h"

// Extraction inflates the next data while this writes and flushes what came
// before. Work is done strictly in the order it was handed over, so the first
// failure in that order is the one reported, as if one thread did it all.
class StageFileWriter {
 public:
  // A new file on its way through the writer: extraction creates it with
  // the lock (which still holds the chain of an earlier file, so shared
  // levels are not opened again); the writer closes the file when it is done
  // and keeps the lock until the writer ends.
  struct FilePlace {
    UniqueHandle file;
    DirectoryChainLock parentLock;
  };

  // Buffers and file places are allocated here; none while extracting.
  StageFileWriter(HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                  std::uint64_t total);
  // Drops whatever is still queued and ends the helper (the path of an
  // exception; Finish is the ordinary end).
  ~StageFileWriter();
  StageFileWriter(const StageFileWriter&) = delete;
  StageFileWriter& operator=(const StageFileWriter&) = delete;

  // Starts the helper thread. Without one (the system refused a thread),
  // each piece of work is done at once on the caller's thread.
  void Start();

  // A free place for the next file, waiting while every place is in use.
  // Null once the writer has stopped (a failure or a stop request).
  FilePlace* NextFile();

  // A buffer of kBufferSize bytes for the current file's next data, waiting
  // while every buffer is queued. Null once the writer has stopped.
  static constexpr std::size_t kBufferSize = 256 * 1024;
  unsigned char* DataBuffer();
  // Queues the first `length` bytes of the buffer from DataBuffer.
  void QueueData(std::size_t length);
  // Queues the end of the current file: it is flushed when `flush` says the
  // entry passed every check, then closed either way.
  void QueueEnd(bool flush);

  // Nothing more will be queued: waits until everything queued has been
  // carried out, ends the helper and closes every file. True only when all
  // of it was written, flushed as asked and closed. A write or flush failure
  // leaves its message; a stop request, tested before every write and flush,
  // ends the work early without one. Bytes written: Written().
  bool Finish(std::wstring& message);
  std::uint64_t Written() const { return written_; }

 private:
  struct Piece {
    std::unique_ptr<unsigned char[]> data;
    std::size_t length = 0;
    FilePlace* place = nullptr;
    bool end = false;    // the file's last piece: flush (if asked) and close
    bool flush = false;
  };

  static unsigned __stdcall HelperMain(void* self);
  bool WriteOne();
  void Carry(Piece& piece);
  void StopWriting(const wchar_t* failure);

  HANDLE stopEvent_;
  ProgressCallbackFn progress_;
  void* context_;
  std::uint64_t total_;
  std::unique_ptr<FilePlace[]> places_;
  SlotRing<Piece> pieces_;             // extraction -> writer
  SlotRing<FilePlace*> freePlaces_;    // writer -> extraction
  FilePlace* current_ = nullptr;       // extraction's current file
  UniqueHandle helper_;

  // Helper side; read by the caller only after the helper has ended.
  std::uint64_t written_ = 0;
  bool stopped_ = false;               // a failure or a stop request ended the work
  const wchar_t* failure_ = nullptr;   // the failure's message; none for a stop
};
