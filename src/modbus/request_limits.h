// Largest counts a single request carries (the frame buffer's capacity).
#ifndef MBRTU_MODBUS_REQUEST_LIMITS_H
#define MBRTU_MODBUS_REQUEST_LIMITS_H

#include <cstdint>

constexpr int32_t kMaxBitsPerRequest = 2040;
constexpr int32_t kMaxRegsPerRequest = 127;
constexpr int32_t kMaxPairRegsPerRequest = 126;

#endif
