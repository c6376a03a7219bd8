#include "platform/large_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

void BlockFree::operator()(uint8_t* block) const { std::free(block); }

Block AllocateBlock(size_t size) {
  if (size < kHugePageSize) {
    Block block(static_cast<uint8_t*>(std::malloc(size)));
    if (!block) throw std::bad_alloc();
    return block;
  }
  // Whole huge pages: the advice covers only whole, aligned ones.
  if (size > SIZE_MAX - kHugePageSize) throw std::bad_alloc();
  const size_t rounded = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  Block block(static_cast<uint8_t*>(std::aligned_alloc(kHugePageSize, rounded)));
  if (!block) throw std::bad_alloc();
  // Advice only: a kernel without huge pages leaves the block as it is.
  ::madvise(block.get(), rounded, MADV_HUGEPAGE);
  return block;
}
