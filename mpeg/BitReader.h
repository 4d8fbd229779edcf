// Reads a bit stream most significant bit first from bytes in memory. Reading
// never leaves the bytes: past their end it yields zero bits, the way a slice
// ends before the next start code, and Overrun() says that it happened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/StartCodes.h"

namespace bootlume::mpeg {

class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(Bytes bytes) : data_(bytes.data()), size_(bytes.size()) {}

  // The next `count` bits (1..32) without consuming them.
  std::uint32_t Peek(int count) {
    if (cached_ < count) Refill();
    return static_cast<std::uint32_t>(cache_ >> (64 - count));
  }
  // Consumes `count` bits (0..32).
  void Skip(int count) {
    if (cached_ < count) Refill();
    cache_ <<= count;
    cached_ -= count;
  }
  // Reads `count` bits (0..32) as an unsigned number.
  std::uint32_t Read(int count) {
    if (count == 0) return 0;
    const std::uint32_t value = Peek(count);
    cache_ <<= count;
    cached_ -= count;
    return value;
  }
  bool ReadFlag() { return Read(1) != 0; }
  // Consumes any number of bits.
  void SkipMany(std::size_t count);
  // Consumes the bits up to the next byte boundary.
  void AlignToByte() { Skip(static_cast<int>((8 - Position() % 8) % 8)); }

  // Bits consumed so far.
  std::size_t Position() const { return next_ * 8 - static_cast<std::size_t>(cached_); }
  // Whether more bits were consumed than the bytes hold.
  bool Overrun() const { return Position() > size_ * 8; }

 private:
  // Tops the cache up to at least 56 bits. Bits below the cached ones are
  // zero or already the stream's own, so OR-ing whole bytes over them is safe.
  void Refill() {
    if (size_ >= 8 && next_ <= size_ - 8) {
      std::uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = (word << 8) | data_[next_ + static_cast<std::size_t>(i)];
      cache_ |= word >> cached_;
      next_ += static_cast<std::size_t>((63 - cached_) >> 3);
      cached_ |= 56;
      return;
    }
    while (cached_ <= 56) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      cache_ |= byte << (56 - cached_);
      ++next_;
      cached_ += 8;
    }
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t next_ = 0;     // next byte to move into the cache (may pass size_)
  std::uint64_t cache_ = 0;  // bits not yet consumed, left-aligned
  int cached_ = 0;           // how many of them are valid
};

}  // namespace bootlume::mpeg
