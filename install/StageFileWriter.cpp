// The writer helper of extraction: data pieces and file ends go through a
// ring in order; the helper writes, flushes and closes, and reports progress.
#include "install/StageFileWriter.h"

#include <process.h>

#include "install/InstallMessages.h"

namespace {

// Buffers of inflated data: enough that the writer can flush a large file
// while extraction fills the next ones.
constexpr std::size_t kPieceCount = 16;
// Files that may be open at once between creation and their close.
constexpr std::size_t kFilePlaces = 8;

}  // namespace

StageFileWriter::StageFileWriter(HANDLE stopEvent, ProgressCallbackFn progress, void* context,
                                 std::uint64_t total)
    : stopEvent_(stopEvent),
      progress_(progress),
      context_(context),
      total_(total),
      places_(new FilePlace[kFilePlaces]),
      pieces_(kPieceCount),
      freePlaces_(kFilePlaces) {
  for (Piece& piece : pieces_.Slots()) piece.data.reset(new unsigned char[kBufferSize]);
  for (std::size_t i = 0; i < kFilePlaces; ++i) {
    *freePlaces_.BeginPut() = &places_[i];
    freePlaces_.EndPut();
  }
}

StageFileWriter::~StageFileWriter() {
  pieces_.Shut();
  freePlaces_.Shut();
  if (helper_) WaitForSingleObject(helper_.get(), INFINITE);
}

void StageFileWriter::Start() {
  helper_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, HelperMain, this, 0, nullptr)));
}

unsigned __stdcall StageFileWriter::HelperMain(void* self) {
  auto* writer = static_cast<StageFileWriter*>(self);
  while (writer->WriteOne()) {
  }
  return 0;
}

StageFileWriter::FilePlace* StageFileWriter::NextFile() {
  FilePlace** slot = freePlaces_.BeginTake();
  current_ = slot != nullptr ? *slot : nullptr;
  if (slot != nullptr) freePlaces_.EndTake();
  return current_;
}

unsigned char* StageFileWriter::DataBuffer() {
  Piece* piece = pieces_.BeginPut();
  return piece != nullptr ? piece->data.get() : nullptr;
}

void StageFileWriter::QueueData(std::size_t length) {
  // The piece DataBuffer handed out: it stays the next one until queued.
  Piece* piece = pieces_.BeginPut();
  if (piece == nullptr) return;
  piece->length = length;
  piece->place = current_;
  piece->end = false;
  pieces_.EndPut();
  if (!helper_) WriteOne();
}

void StageFileWriter::QueueEnd(bool flush) {
  Piece* piece = pieces_.BeginPut();
  if (piece == nullptr) return;
  piece->length = 0;
  piece->place = current_;
  piece->end = true;
  piece->flush = flush;
  pieces_.EndPut();
  current_ = nullptr;
  if (!helper_) WriteOne();
}

// Takes the oldest queued piece and carries it out. False once there is
// nothing more to take or the writer has stopped.
bool StageFileWriter::WriteOne() {
  Piece* piece = pieces_.BeginTake();
  if (piece == nullptr) return false;
  Carry(*piece);
  pieces_.EndTake();
  return !stopped_;
}

void StageFileWriter::Carry(Piece& piece) {
  if (piece.end) {
    if (piece.flush) {
      // An unflushed file may still be lost to a crash after the move-in;
      // none is ever handed on unflushed.
      if (IsStopRequested(stopEvent_)) {
        StopWriting(nullptr);
      } else if (!FlushFileBuffers(piece.place->file.get())) {
        StopWriting(kMsgFlushStageFile);
      }
    }
    piece.place->file.reset();
    if (FilePlace** slot = freePlaces_.BeginPut()) {
      *slot = piece.place;
      freePlaces_.EndPut();
    }
    return;
  }
  if (IsStopRequested(stopEvent_)) {
    StopWriting(nullptr);
    return;
  }
  DWORD wrote = 0;
  if (!WriteFile(piece.place->file.get(), piece.data.get(), static_cast<DWORD>(piece.length),
                 &wrote, nullptr) ||
      wrote != piece.length) {
    StopWriting(kMsgWriteStageFile);
    return;
  }
  written_ += piece.length;
  if (progress_) {
    ProgressState state;
    state.stage = Extracting;
    state.done = written_;
    state.total = total_;
    progress_(state, context_);
  }
}

// Nothing queued after a failure or a stop may reach the disk: it would come
// after the point where one thread doing all the work would have ended.
void StageFileWriter::StopWriting(const wchar_t* failure) {
  stopped_ = true;
  failure_ = failure;
  pieces_.Shut();
  freePlaces_.Shut();
}

bool StageFileWriter::Finish(std::wstring& message) {
  pieces_.Close();
  if (helper_) {
    WaitForSingleObject(helper_.get(), INFINITE);
    helper_.reset();
  }
  // Whatever was queued but not carried out is closed unflushed here, before
  // the stage can remove it.
  for (std::size_t i = 0; i < kFilePlaces; ++i) places_[i].file.reset();
  if (failure_ != nullptr) message = failure_;
  return !stopped_;
}
