// Fixed-width integers as files store them, decoded byte by byte: the one place
// the program turns stored bytes into integers. The caller has checked that the
// bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace byte_order {

inline uint32_t BigEndian16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint32_t LittleEndian32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// An integer of `width` bytes (at most 8), most significant byte first.
inline uint64_t BigEndian(const uint8_t* p, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

// An integer of `width` bytes (at most 8), least significant byte first.
inline uint64_t LittleEndian(const uint8_t* p, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

inline bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace byte_order
