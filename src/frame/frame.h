// RTU frame sizes. Lengths are always counted without the two CRC bytes.
#ifndef MBRTU_FRAME_FRAME_H
#define MBRTU_FRAME_FRAME_H

#include <cstdint>

// One request, then its answer in place.
constexpr int32_t kFrameBufferSize = 264;
constexpr int32_t kCrcSize = 2;
// Every read (01-04) and single write (05, 06): exactly 6 bytes plus CRC.
constexpr int32_t kShortFrameSize = 8;

using FrameBuffer = uint8_t[kFrameBufferSize];

#endif
