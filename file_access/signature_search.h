// Searching a byte source for a format signature.
//
// The result is defined as that of the plainest search: for k = first, first + 1, ...
// up to and including last, seek to k, read the signature's length of bytes and
// compare them with the signature, ASCII letters without regard to case; the first
// k that compares equal wins. The search here gives exactly that k, but touches the
// bytes in bulk: in-memory sources are scanned in place, and the on-demand source is
// read in blocks that overlap by the signature's length less one byte, so a
// signature split by a block boundary is still seen whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "file_access/reader.h"

// Bytes per read when the source is not in memory.
inline constexpr uint32_t kSignatureSearchBlock = 1u << 20;

// The first start offset in [first, last] at which `signature` stands in the file,
// or nothing. Starts whose bytes would pass the end of the file never match, nor
// do bytes that the source fails to read. Moves the source's position.
// `block_size` (on-demand sources only) is raised to hold at least one signature.
std::optional<uint64_t> FindSignature(Reader& source, std::string_view signature, uint64_t first,
                                      uint64_t last, uint32_t block_size = kSignatureSearchBlock);

// True when `signature` stands at `offset` (same comparison as FindSignature).
bool SignatureAt(Reader& source, std::string_view signature, uint64_t offset);
