/*
 * Packs bits most significant first. Put shifts them into pending_, moves out each whole byte and
 * keeps the rest. StartCode and Finish zero-pad the last byte first, so start codes sit on byte
 * boundaries.
 */
#include "mpeg/BitWriter.h"

#include <utility>

namespace bootlume::mpeg {

void BitWriter::Put(std::uint32_t value, int count) {
  if (count <= 0) return;
  const std::uint64_t mask = count >= 32 ? 0xffffffffull : ((1ull << count) - 1);
  pending_ = (pending_ << count) | (value & mask);
  pendingCount_ += count;
  while (pendingCount_ >= 8) {
    pendingCount_ -= 8;
    bytes_.push_back(static_cast<std::uint8_t>(pending_ >> pendingCount_));
  }
  // Keeps fewer than 8 bits, so the next shift by up to 32 stays within 64.
  pending_ &= (1ull << pendingCount_) - 1;
}

void BitWriter::AlignWithZeros() {
  if (pendingCount_ > 0) Put(0, 8 - pendingCount_);
}

void BitWriter::StartCode(std::uint8_t code) {
  AlignWithZeros();
  bytes_.insert(bytes_.end(), {0x00, 0x00, 0x01, code});
}

std::vector<std::uint8_t> BitWriter::Finish() {
  AlignWithZeros();
  return std::move(bytes_);
}

}  // namespace bootlume::mpeg
