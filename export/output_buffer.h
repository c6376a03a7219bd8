// Where the text writers' bytes go, and the buffer in front of it.
//
// A writer formats straight into an `OutputBuffer`, which hands its bytes to a
// `ByteSink` in blocks of 64 KiB: one virtual call and one system write per block,
// never one per value.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not all be written.
  virtual bool Write(const char* data, size_t size) = 0;
  virtual bool Flush() { return true; }
};

// A C stream (a file, standard output). The stream stays the caller's.
class FileByteSink : public ByteSink {
 public:
  explicit FileByteSink(std::FILE* file) : file_(file) {}
  bool Write(const char* data, size_t size) override;
  bool Flush() override;

 private:
  std::FILE* file_;
};

class StreamByteSink : public ByteSink {
 public:
  explicit StreamByteSink(std::ostream& stream) : stream_(stream) {}
  bool Write(const char* data, size_t size) override;
  bool Flush() override;

 private:
  std::ostream& stream_;
};

// Appends to a string the caller owns.
class StringByteSink : public ByteSink {
 public:
  explicit StringByteSink(std::string& text) : text_(text) {}
  bool Write(const char* data, size_t size) override {
    text_.append(data, size);
    return true;
  }

 private:
  std::string& text_;
};

class OutputBuffer {
 public:
  static constexpr size_t kBlockBytes = size_t{1} << 16;

  explicit OutputBuffer(ByteSink& sink);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Where `bytes` more bytes may be written. Advance(end) then takes the bytes up
  // to `end`; nothing written there before counts until then.
  char* Reserve(size_t bytes) {
    if (capacity_ - size_ < bytes) Grow(bytes);
    return data_.get() + size_;
  }
  void Advance(const char* end) {
    size_ = static_cast<size_t>(end - data_.get());
    if (size_ >= kBlockBytes) Drain();
  }
  void Append(std::string_view text);
  void Append(char c) {
    *Reserve(1) = c;
    ++size_;
  }

  // Hands everything held to the sink and flushes it. False once any write failed
  // (a full disk, a closed pipe); later output is then dropped.
  bool Flush();
  bool ok() const { return ok_; }

 private:
  void Grow(size_t bytes);
  void Drain();

  ByteSink& sink_;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool ok_ = true;
};
