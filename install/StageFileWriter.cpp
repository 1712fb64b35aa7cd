// The helpers of extraction: pieces (a new file, its data, its end) go to the
// writer through one ring, written files go to the flushers through another,
// and a flusher hands each file's place back to the writer once it is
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
constexpr std::size_t kFilePlaces = 64;
// Flushes that may wait for the disk at the same time. One flush of a small
// file takes the file system's whole commit (about 0.7 ms here), several
// share one; beyond about eight the writer is the bound.
constexpr std::size_t kFlushers = 8;
// A flusher only flushes and closes: a small stack is plenty.
constexpr unsigned kFlusherStackBytes = 256 * 1024;
// The most data of finished files that may wait for its flush before the
// writer starts another file. A stop then discards, and a crash loses, little
// more than the file being written, as when each file was flushed at once.
constexpr std::uint64_t kUnflushedLimit = 16 * 1024 * 1024;

void StartHelper(UniqueHandle& thread, unsigned(__stdcall* main)(void*), void* self,
                 unsigned stackBytes = 0) {
  thread.reset(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, stackBytes, main, self,
                     stackBytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr)));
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
      freePlaces_(kFilePlaces),
      writerStop_(stopEvent) {
  InitializeSRWLock(&shared_.lock);
  InitializeConditionVariable(&shared_.changed);
  for (Piece& piece : pieces_.Slots()) piece.data.reset(new unsigned char[kBufferSize]);
  for (std::size_t i = 0; i < kFilePlaces; ++i) {
    *freePlaces_.BeginPut() = &places_[i];
    freePlaces_.EndPut();
  }
}

StageFileWriter::~StageFileWriter() { EndPipeline(false); }

void StageFileWriter::Start() {
  for (std::size_t i = 0; i < kFlushers; ++i) {
    UniqueHandle flusher;
    StartHelper(flusher, FlusherMain, this, kFlusherStackBytes);
    if (flusher) flushers_.push_back(std::move(flusher));
  }
  StartHelper(writer_, WriterMain, this);
}

// ---- The job thread's side: pieces queued in archive order ---------------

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

// ---- The writer: creates and writes the files, in the order queued -------

unsigned __stdcall StageFileWriter::WriterMain(void* self) {
  auto* writer = static_cast<StageFileWriter*>(self);
  try {
    while (writer->WriteOne()) {
    }
  } catch (...) {
    writer->shared_.thrown = true;
    writer->StopEverything();
  }
  return 0;
}

// Takes the oldest queued piece and carries it out. False once there is
// nothing more to take or the writing has stopped.
bool StageFileWriter::WriteOne() {
  Piece* piece = pieces_.BeginTake();
  if (piece == nullptr) return false;
  switch (piece->kind) {
    case Piece::File:
      CreateNext(*piece);
      break;
    case Piece::Data:
      WriteData(*piece);
      break;
    case Piece::End:
      EndFile(*piece);
      break;
  }
  pieces_.EndTake();
  return !shared_.writingStopped;
}

void StageFileWriter::CreateNext(const Piece& piece) {
  if (!WaitForFlushes()) return StopWriting(nullptr);
  FilePlace** slot = freePlaces_.BeginTake();
  if (slot == nullptr) return StopWriting(nullptr);  // the flushing stopped
  FilePlace* place = *slot;
  freePlaces_.EndTake();
  place->ordinal = ++ordinal_;
  place->bytes = 0;
  // One lock follows the files from folder to folder, so a folder's levels
  // are opened once, not once per file. Leaving a folder, its chain stays
  // held by the place of the folder's last file until that place is used
  // again, after the file has been closed.
  const std::wstring parent = ParentPath(JoinPath(stage_.path, *piece.relativePath));
  if (previous_ != nullptr && previous_ != place && parent != followedParent_) {
    std::swap(followLock_, previous_->parentLock);
  }
  followedParent_ = parent;
  previous_ = place;
  current_ = place;
  place->file = stage_.CreateEntryFile(*piece.relativePath, followLock_);
  if (!place->file) StopWriting(kMsgCreateStageFile);
}

void StageFileWriter::WriteData(const Piece& piece) {
  // A stop ends a large file within one buffer; for small files the look at
  // the event would cost more than the write.
  if (piece.length == kBufferSize ? writerStop_.RequestedNow() : writerStop_.Requested()) {
    return StopWriting(nullptr);
  }
  DWORD wrote = 0;
  if (!WriteFile(current_->file.get(), piece.data.get(), static_cast<DWORD>(piece.length), &wrote,
                 nullptr) ||
      wrote != piece.length) {
    return StopWriting(kMsgWriteStageFile);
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
}

void StageFileWriter::EndFile(const Piece& piece) {
  current_->flush = piece.flush;
  CountUnflushed(current_->bytes, 0);
  FilePlace** slot = writtenFiles_.BeginPut();
  if (slot == nullptr) return StopWriting(nullptr);  // the flushing stopped
  *slot = current_;
  writtenFiles_.EndPut();
  current_ = nullptr;
  if (!HasFlusher()) FlushOne(writerStop_);
}

// Nothing queued after a failure or a stop may reach the disk: it would come
// after the point where one thread doing all the work would have ended. At a
// failure of its own (a message) the writer stops taking pieces, and the
// flushers still finish the files written before it, since a flush failure
// among them would have come first; at a stop request, or once the flushing
// has stopped (no message), everything stops.
void StageFileWriter::StopWriting(const wchar_t* failure) {
  shared_.writingStopped = true;
  if (failure != nullptr) {
    shared_.writeFailure = {ordinal_, failure};
    pieces_.Shut();
  } else {
    StopEverything();
  }
}

// Waits while too much finished data waits for its flush. False once
// everything was stopped.
bool StageFileWriter::WaitForFlushes() {
  AcquireSRWLockExclusive(&shared_.lock);
  while (!shared_.stopped && shared_.unflushed > kUnflushedLimit) {
    SleepConditionVariableSRW(&shared_.changed, &shared_.lock, INFINITE, 0);
  }
  const bool go = !shared_.stopped;
  ReleaseSRWLockExclusive(&shared_.lock);
  return go;
}

// ---- The flushers: flush and close the written files ---------------------

unsigned __stdcall StageFileWriter::FlusherMain(void* self) {
  auto* writer = static_cast<StageFileWriter*>(self);
  StopPoll stop(writer->stopEvent_);
  while (writer->FlushOne(stop)) {
  }
  return 0;
}

// Takes the oldest written file, flushes it if asked and closes it. False
// once there is nothing more to take or the flushing has stopped. A file
// taken before another flusher failed is still flushed: its own failure,
// coming earlier in the archive, would be the one to report.
bool StageFileWriter::FlushOne(StopPoll& stop) {
  FilePlace* place = nullptr;
  if (!writtenFiles_.Take(place)) return false;
  // An unflushed file could still be lost to a crash after the move-in;
  // none is ever handed on unflushed.
  if (place->flush) {
    if (stop.Requested()) {
      StopFlushing(0);
      return false;
    }
    if (!FlushFileBuffers(place->file.get())) {
      StopFlushing(place->ordinal);
      return false;
    }
  }
  place->file.reset();
  CountUnflushed(0, place->bytes);
  return freePlaces_.Put(place);
}

// The flushing stops at a stop request (ordinal 0) or at the failed flush
// of the file with this ordinal; the earliest failure is the one reported.
void StageFileWriter::StopFlushing(std::uint64_t failedOrdinal) {
  AcquireSRWLockExclusive(&shared_.lock);
  shared_.flushingStopped = true;
  Failure& first = shared_.flushFailure;
  if (failedOrdinal != 0 && (first.message == nullptr || failedOrdinal < first.ordinal)) {
    first = {failedOrdinal, kMsgFlushStageFile};
  }
  ReleaseSRWLockExclusive(&shared_.lock);
  StopEverything();
}

void StageFileWriter::CountUnflushed(std::uint64_t added, std::uint64_t removed) {
  AcquireSRWLockExclusive(&shared_.lock);
  shared_.unflushed = shared_.unflushed + added - removed;
  ReleaseSRWLockExclusive(&shared_.lock);
  WakeAllConditionVariable(&shared_.changed);
}

// ---- Ending --------------------------------------------------------------

void StageFileWriter::StopEverything() {
  pieces_.Shut();
  writtenFiles_.Shut();
  freePlaces_.Shut();
  AcquireSRWLockExclusive(&shared_.lock);
  shared_.stopped = true;
  ReleaseSRWLockExclusive(&shared_.lock);
  WakeAllConditionVariable(&shared_.changed);
}

// Ends the pipeline on every path. Drained (Finish: success, or a failure or
// stop the helpers met), the writer first carries out every queued piece and
// the flushers every written file, each stopping early at its own failure or
// a stop request; not drained (the destructor: an exception on the job
// thread), everything stops where it is. Either way every helper has ended
// and every file is closed, before the stage can remove it, when it
// returns; a second call finds nothing left to do.
void StageFileWriter::EndPipeline(bool drain) {
  if (drain) {
    pieces_.Close();
  } else {
    StopEverything();
  }
  EndHelper(writer_);
  writtenFiles_.Close();
  if (!HasFlusher()) {
    while (FlushOne(writerStop_)) {
    }
  }
  for (UniqueHandle& flusher : flushers_) EndHelper(flusher);
  flushers_.clear();
  for (std::size_t i = 0; i < kFilePlaces; ++i) places_[i].file.reset();
}

bool StageFileWriter::Finish(std::wstring& message) {
  EndPipeline(true);
  if (shared_.thrown) throw std::bad_alloc();
  const Failure* first = shared_.writeFailure.message != nullptr ? &shared_.writeFailure : nullptr;
  const Failure& flushFailure = shared_.flushFailure;
  if (flushFailure.message != nullptr && (first == nullptr || flushFailure.ordinal < first->ordinal)) {
    first = &flushFailure;
  }
  if (first != nullptr) message = first->message;
  return !shared_.writingStopped && !shared_.flushingStopped;
}
