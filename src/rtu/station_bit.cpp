#include "rtu/station_bit.h"

#include "packing/packing.h"

// The station's bit is a run of one in the station bitmap.
int32_t StationBit_Set(uint8_t* bitmap, uint8_t station, uint16_t value)
{
    return StationBits_Write(bitmap, station, &value, 1);
}
