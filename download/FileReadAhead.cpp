// The read-ahead helper: one thread that reads a file's blocks in order into
// a small ring while the caller works on the blocks already read.
#include "download/FileReadAhead.h"

#include <process.h>

#include <algorithm>

FileReadAhead::FileReadAhead(HANDLE file, std::uint64_t total, DWORD blockSize,
                             std::size_t depth)
    : file_(file), total_(total), blockSize_(blockSize), ring_(depth) {
  pastTheEnd_.error = ERROR_HANDLE_EOF;
  for (Block& block : ring_.Slots()) block.data.reset(new unsigned char[blockSize]);
}

FileReadAhead::~FileReadAhead() {
  ring_.Shut();
  if (helper_) WaitForSingleObject(helper_.get(), INFINITE);
}

void FileReadAhead::Start() {
  helper_.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, HelperMain, this, 0, nullptr)));
}

unsigned __stdcall FileReadAhead::HelperMain(void* self) {
  auto* reader = static_cast<FileReadAhead*>(self);
  while (reader->ReadOne()) {
  }
  reader->ring_.Close();
  return 0;
}

// Reads the next block into the next free slot. False once there is nothing
// more to read: the end, a failed read (its block carries the error and ends
// the sequence), or the ring shut by the caller.
bool FileReadAhead::ReadOne() {
  if (requested_ >= total_) return false;
  Block* block = ring_.BeginPut();
  if (block == nullptr) return false;
  const auto want = static_cast<DWORD>(std::min<std::uint64_t>(blockSize_, total_ - requested_));
  DWORD read = 0;
  block->error = ERROR_SUCCESS;
  if (!ReadFile(file_, block->data.get(), want, &read, nullptr)) {
    block->error = GetLastError();
  } else if (read != want) {
    block->error = ERROR_HANDLE_EOF;
  }
  block->length = read;
  requested_ += want;
  const bool more = block->error == ERROR_SUCCESS;
  ring_.EndPut();
  return more;
}

const FileReadAhead::Block& FileReadAhead::Next() {
  if (!helper_ && !ring_.HasFilled() && !ReadOne()) ring_.Close();
  const Block* block = ring_.BeginTake();
  holding_ = block != nullptr;
  return holding_ ? *block : pastTheEnd_;
}

void FileReadAhead::Done() {
  if (holding_) ring_.EndTake();
  holding_ = false;
}
