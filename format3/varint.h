// The format 3 variable-length integer.
//
// One to nine bytes, most significant group first. Each of the first eight bytes
// gives its low seven bits and continues while its high bit is set; a ninth byte
// gives all eight bits. The value is an unsigned 64-bit quantity.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes a varint from `bytes` (at most `available` of them). Returns the number of
// bytes it took, 0 when `available` ends before the varint does (value then 0).
inline size_t DecodeVarint(const uint8_t* bytes, size_t available, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < 8; ++i) {
    if (i >= available) {
      value = 0;
      return 0;
    }
    value = (value << 7) | (bytes[i] & 0x7F);
    if ((bytes[i] & 0x80) == 0) return i + 1;
  }
  if (available < 9) {
    value = 0;
    return 0;
  }
  value = (value << 8) | bytes[8];
  return 9;
}

// The bytes the shortest varint of `value` takes (1 to 9).
inline size_t VarintLength(uint64_t value) {
  size_t length = 1;
  while (value > 0x7F && length < 9) {
    value >>= 7;
    ++length;
  }
  return length;
}
