/*
 * Implements the byte sinks over a C stream and over a C++ stream, and OutputBuffer's growth,
 * draining and flushing. Once a sink write fails, `ok_` stays false, later drains drop their
 * bytes, and Flush reports the failure.
 */
#include "export/output_buffer.h"

#include <algorithm>
#include <cstring>

bool FileByteSink::Write(const char* data, size_t size) {
  // A zero-size write succeeds without calling fwrite.
  return size == 0 || std::fwrite(data, 1, size, file_) == size;
}

bool FileByteSink::Flush() { return std::fflush(file_) == 0; }

bool StreamByteSink::Write(const char* data, size_t size) {
  stream_.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(stream_);
}

bool StreamByteSink::Flush() {
  stream_.flush();
  return static_cast<bool>(stream_);
}

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink) {}

void OutputBuffer::Grow(size_t bytes) {
  // At least two blocks, or room for the held bytes, the request and one block more: from empty, a
  // 10-byte request gives 131072.
  const size_t capacity = std::max(2 * kBlockBytes, size_ + bytes + kBlockBytes);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

void OutputBuffer::Drain() {
  if (ok_ && size_ > 0) ok_ = sink_.Write(data_.get(), size_);
  // Reset even after a failure, so dropped bytes do not pile up.
  size_ = 0;
}

void OutputBuffer::Append(std::string_view text) {
  if (text.empty()) return;
  char* at = Reserve(text.size());
  std::memcpy(at, text.data(), text.size());
  Advance(at + text.size());
}

bool OutputBuffer::Flush() {
  Drain();
  if (ok_) ok_ = sink_.Flush();
  return ok_;
}
