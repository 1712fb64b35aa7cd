// Sequential reads of an open file on a helper thread, a few blocks ahead of
// the one thread that uses them, so reading the next block overlaps with
// working on the current one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/SlotRing.h"
#include "core/UniqueHandles.h"

class FileReadAhead {
 public:
  struct Block {
    std::unique_ptr<unsigned char[]> data;
    DWORD length = 0;
    DWORD error = ERROR_SUCCESS;  // a failed read, or ERROR_HANDLE_EOF for a short one
  };

  // Reads `total` bytes from the file's current position in blocks of
  // blockSize, at most `depth` blocks ahead. Allocates every buffer here.
  FileReadAhead(HANDLE file, std::uint64_t total, DWORD blockSize, std::size_t depth);
  // Stops the helper, which finishes at most the one read it is in.
  ~FileReadAhead();
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  // Starts the helper thread. Without one (the system refused a thread),
  // Next reads each block itself: slower, but the same blocks and errors.
  void Start();

  // The next block in file order, once it has been read; its error is set
  // when its read failed or came up short, and no block follows it. Valid
  // until Done. Asked for more than `total` bytes, it gives an empty block
  // with ERROR_HANDLE_EOF.
  const Block& Next();
  // The caller has finished with the block from Next.
  void Done();

 private:
  static unsigned __stdcall HelperMain(void* self);
  bool ReadOne();

  HANDLE file_;
  std::uint64_t total_;
  std::uint64_t requested_ = 0;  // bytes asked of ReadFile so far (helper side)
  DWORD blockSize_;
  SlotRing<Block> ring_;
  bool holding_ = false;  // the caller holds a ring slot from Next
  Block pastTheEnd_;
  UniqueHandle helper_;
};
