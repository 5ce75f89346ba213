// The station fault bitmap's writer for one station.
#ifndef MBRTU_RTU_STATION_BIT_H
#define MBRTU_RTU_STATION_BIT_H

#include <cstdint>

// Sets (value nonzero) or clears the station's bit; 0 when bitmap is null.
int32_t StationBit_Set(uint8_t* bitmap, uint8_t station, uint16_t value);

#endif
