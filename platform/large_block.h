// Memory for buffers that grow to hundreds of megabytes and are filled once.
//
// Each first touch of a fresh 4 KiB page costs a page fault, which on a virtual
// machine costs more than filling the page. A block of at least kHugePageSize
// bytes is therefore aligned to whole huge pages and advised to the kernel as one,
// so that where the system allows it a fault brings in 2 MiB at once; a smaller
// block is ordinary heap memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t kHugePageSize = size_t{2} << 20;

struct BlockFree {
  void operator()(uint8_t* block) const;
};
using Block = std::unique_ptr<uint8_t[], BlockFree>;

// `size` (> 0) bytes, not initialised. Throws std::bad_alloc when there is no
// memory for them.
Block AllocateBlock(size_t size);
