// The b-tree page types: the first byte of a page's b-tree header.
#pragma once

#include <cstdint>

namespace btree_page {

inline constexpr uint8_t kIndexInterior = 2;
inline constexpr uint8_t kTableInterior = 5;
inline constexpr uint8_t kIndexLeaf = 10;
inline constexpr uint8_t kTableLeaf = 13;

}  // namespace btree_page
