// The helpers of extraction: pieces (a new file, its data, its end) go to the
// writer through one ring, written files go to the flusher through another,
// and the flusher hands each file's place back to the writer once it is
// closed. Progress is reported as bytes are written.
#include "install/StageFileWriter.h"

#include <process.h>

#include <new>
#include <utility>

#include "install/InstallMessages.h"

namespace {

// Buffers of inflated data: enough that extraction can run ahead of a
// writer that is busy with a large file.
constexpr std::size_t kPieceCount = 32;
// Files that may be open at once, created and not yet flushed and closed:
// small files are written much faster than they are flushed.
constexpr std::size_t kFilePlaces = 32;
// The most data of finished files that may wait for its flush before the
// writer starts another file. A stop then discards, and a crash loses, little
// more than the file being written, as when each file was flushed at once.
constexpr std::uint64_t kUnflushedLimit = 16 * 1024 * 1024;

void StartHelper(UniqueHandle& thread, unsigned(__stdcall* main)(void*), void* self) {
  thread.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, main, self, 0, nullptr)));
}

void EndHelper(UniqueHandle& thread) {
  if (!thread) return;
  WaitForSingleObject(thread.get(), INFINITE);
  thread.reset();
}

}  // namespace

StageFileWriter::StageFileWriter(StageDirectory& stage, HANDLE stopEvent,
                                 ProgressCallbackFn progress, void* context, std::uint64_t total)
    : stage_(stage),
      stopEvent_(stopEvent),
      progress_(progress),
      context_(context),
      total_(total),
      places_(new FilePlace[kFilePlaces]),
      pieces_(kPieceCount),
      writtenFiles_(kFilePlaces),
      freePlaces_(kFilePlaces) {
  InitializeSRWLock(&unflushedLock_);
  InitializeConditionVariable(&unflushedChanged_);
  for (Piece& piece : pieces_.Slots()) piece.data.reset(new unsigned char[kBufferSize]);
  for (std::size_t i = 0; i < kFilePlaces; ++i) {
    *freePlaces_.BeginPut() = &places_[i];
    freePlaces_.EndPut();
  }
}

StageFileWriter::~StageFileWriter() {
  StopEverything();
  EndHelper(writer_);
  EndHelper(flusher_);
}

void StageFileWriter::Start() {
  StartHelper(flusher_, FlusherMain, this);
  StartHelper(writer_, WriterMain, this);
}

unsigned __stdcall StageFileWriter::WriterMain(void* self) {
  auto* writer = static_cast<StageFileWriter*>(self);
  try {
    while (writer->WriteOne()) {
    }
  } catch (...) {
    writer->thrown_ = true;
    writer->StopEverything();
  }
  return 0;
}

unsigned __stdcall StageFileWriter::FlusherMain(void* self) {
  auto* writer = static_cast<StageFileWriter*>(self);
  while (writer->FlushOne()) {
  }
  return 0;
}

bool StageFileWriter::QueueFile(const std::wstring& relativePath) {
  Piece* piece = pieces_.BeginPut();
  if (piece == nullptr) return false;
  piece->kind = Piece::File;
  piece->relativePath = &relativePath;
  pieces_.EndPut();
  if (!writer_) WriteOne();
  return true;
}

unsigned char* StageFileWriter::DataBuffer() {
  Piece* piece = pieces_.BeginPut();
  return piece != nullptr ? piece->data.get() : nullptr;
}

void StageFileWriter::QueueData(std::size_t length) {
  // The piece DataBuffer handed out: it stays the next one until queued.
  Piece* piece = pieces_.BeginPut();
  if (piece == nullptr) return;
  piece->kind = Piece::Data;
  piece->length = length;
  pieces_.EndPut();
  if (!writer_) WriteOne();
}

void StageFileWriter::QueueEnd(bool flush) {
  Piece* piece = pieces_.BeginPut();
  if (piece == nullptr) return;
  piece->kind = Piece::End;
  piece->flush = flush;
  pieces_.EndPut();
  if (!writer_) WriteOne();
}

// Takes the oldest queued piece and carries it out. False once there is
// nothing more to take or the writer has stopped.
bool StageFileWriter::WriteOne() {
  Piece* piece = pieces_.BeginTake();
  if (piece == nullptr) return false;
  Carry(*piece);
  pieces_.EndTake();
  return !writerStopped_;
}

void StageFileWriter::Carry(Piece& piece) {
  // Nothing queued after a failure or a stop may reach the disk: it would
  // come after the point where one thread doing all the work would have
  // ended. The flusher still finishes the files written before a failure
  // here, since a flush failure among them would have come first.
  const auto stop = [this](const wchar_t* failure) {
    writerStopped_ = true;
    if (failure != nullptr) {
      writeFailure_ = {ordinal_, failure};
      pieces_.Shut();
    } else {
      StopEverything();
    }
  };
  switch (piece.kind) {
    case Piece::File: {
      if (!WaitForFlushes()) return stop(nullptr);
      FilePlace** slot = freePlaces_.BeginTake();
      if (slot == nullptr) return stop(nullptr);  // the flusher stopped
      FilePlace* place = *slot;
      freePlaces_.EndTake();
      place->ordinal = ++ordinal_;
      place->bytes = 0;
      // One lock follows the files from folder to folder, so a folder's
      // levels are opened once, not once per file. Leaving a folder, its
      // chain stays held by the folder's last file, which the flusher closes
      // after every other file of that folder.
      const std::wstring parent = ParentPath(JoinPath(stage_.path, *piece.relativePath));
      if (previous_ != nullptr && previous_ != place && parent != followedParent_) {
        std::swap(followLock_, previous_->parentLock);
      }
      followedParent_ = parent;
      previous_ = place;
      current_ = place;
      place->file = stage_.CreateEntryFile(*piece.relativePath, followLock_);
      if (!place->file) return stop(kMsgCreateStageFile);
      return;
    }
    case Piece::Data: {
      if (IsStopRequested(stopEvent_)) return stop(nullptr);
      DWORD wrote = 0;
      if (!WriteFile(current_->file.get(), piece.data.get(), static_cast<DWORD>(piece.length),
                     &wrote, nullptr) ||
          wrote != piece.length) {
        return stop(kMsgWriteStageFile);
      }
      written_ += piece.length;
      current_->bytes += piece.length;
      if (progress_) {
        ProgressState state;
        state.stage = Extracting;
        state.done = written_;
        state.total = total_;
        progress_(state, context_);
      }
      return;
    }
    case Piece::End: {
      current_->flush = piece.flush;
      CountUnflushed(current_->bytes, 0);
      FilePlace** slot = writtenFiles_.BeginPut();
      if (slot == nullptr) return stop(nullptr);  // the flusher stopped
      *slot = current_;
      writtenFiles_.EndPut();
      current_ = nullptr;
      if (!flusher_) FlushOne();
      return;
    }
  }
}

// Takes the oldest written file, flushes it if asked and closes it. False
// once there is nothing more to take or the flusher has stopped.
bool StageFileWriter::FlushOne() {
  FilePlace** slot = writtenFiles_.BeginTake();
  if (slot == nullptr) return false;
  FilePlace* place = *slot;
  writtenFiles_.EndTake();
  // An unflushed file could still be lost to a crash after the move-in;
  // none is ever handed on unflushed.
  if (place->flush) {
    if (IsStopRequested(stopEvent_)) {
      flusherStopped_ = true;
      StopEverything();
      return false;
    }
    if (!FlushFileBuffers(place->file.get())) {
      flushFailure_ = {place->ordinal, kMsgFlushStageFile};
      flusherStopped_ = true;
      StopEverything();
      return false;
    }
  }
  place->file.reset();
  CountUnflushed(0, place->bytes);
  FilePlace** free = freePlaces_.BeginPut();
  if (free == nullptr) return false;
  *free = place;
  freePlaces_.EndPut();
  return true;
}

// Waits while too much finished data waits for its flush. False once
// everything was stopped.
bool StageFileWriter::WaitForFlushes() {
  AcquireSRWLockExclusive(&unflushedLock_);
  while (!stopped_ && unflushed_ > kUnflushedLimit) {
    SleepConditionVariableSRW(&unflushedChanged_, &unflushedLock_, INFINITE, 0);
  }
  const bool go = !stopped_;
  ReleaseSRWLockExclusive(&unflushedLock_);
  return go;
}

void StageFileWriter::CountUnflushed(std::uint64_t added, std::uint64_t removed) {
  AcquireSRWLockExclusive(&unflushedLock_);
  unflushed_ = unflushed_ + added - removed;
  ReleaseSRWLockExclusive(&unflushedLock_);
  WakeAllConditionVariable(&unflushedChanged_);
}

void StageFileWriter::StopEverything() {
  pieces_.Shut();
  writtenFiles_.Shut();
  freePlaces_.Shut();
  AcquireSRWLockExclusive(&unflushedLock_);
  stopped_ = true;
  ReleaseSRWLockExclusive(&unflushedLock_);
  WakeAllConditionVariable(&unflushedChanged_);
}

bool StageFileWriter::Finish(std::wstring& message) {
  pieces_.Close();
  EndHelper(writer_);
  writtenFiles_.Close();
  if (flusher_) {
    EndHelper(flusher_);
  } else {
    while (FlushOne()) {
    }
  }
  // Whatever was not carried out is closed unflushed here, before the stage
  // can remove it.
  for (std::size_t i = 0; i < kFilePlaces; ++i) places_[i].file.reset();
  if (thrown_) throw std::bad_alloc();
  const Failure* first = writeFailure_.message != nullptr ? &writeFailure_ : nullptr;
  if (flushFailure_.message != nullptr &&
      (first == nullptr || flushFailure_.ordinal < first->ordinal)) {
    first = &flushFailure_;
  }
  if (first != nullptr) message = first->message;
  return !writerStopped_ && !flusherStopped_;
}
