// A frame the station side builds, in place: no allocation per answer. Its
// CRC is computed bit by bit, independently of the driver's tables.
#ifndef MBRTU_FUZZ_SUPPORT_FRAME_BYTES_H
#define MBRTU_FUZZ_SUPPORT_FRAME_BYTES_H

#include "support/reference_crc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

using test::ReferenceCrc;

// True when the last two bytes are the CRC of the others, low byte first.
inline bool EndsWithCrc(const uint8_t* bytes, size_t size)
{
    if (size < 2) {
        return false;
    }
    const uint16_t crc = ReferenceCrc(bytes, size - 2);
    return bytes[size - 2] == static_cast<uint8_t>(crc & 0xFF) && bytes[size - 1] == static_cast<uint8_t>(crc >> 8);
}

class FrameBytes {
public:
    // Room for the longest answer a station builds (header, 512 data bytes
    // and more, CRC); what goes beyond is dropped.
    static constexpr size_t kCapacity = 600;

    void Clear() { size_ = 0; }
    void Push(uint8_t b)
    {
        if (size_ < kCapacity) {
            bytes_[size_++] = b;
        }
    }
    void Assign(const uint8_t* bytes, size_t size)
    {
        size_ = size < kCapacity ? size : kCapacity;
        std::memcpy(bytes_, bytes, size_);
    }
    void Resize(size_t size) { size_ = size < size_ ? size : size_; }
    void AppendCrc()
    {
        const uint16_t crc = ReferenceCrc(bytes_, size_);
        Push(static_cast<uint8_t>(crc & 0xFF));
        Push(static_cast<uint8_t>(crc >> 8));
    }
    bool Empty() const { return size_ == 0; }
    size_t Size() const { return size_; }
    uint8_t& operator[](size_t at) { return bytes_[at]; }
    const uint8_t* Data() const { return bytes_; }

private:
    uint8_t bytes_[kCapacity];
    size_t size_ = 0;
};

} // namespace fuzz

#endif
