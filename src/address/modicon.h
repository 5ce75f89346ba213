// The Modicon map: IEC-style names, address preparation and value converters.
#ifndef MBRTU_ADDRESS_MODICON_H
#define MBRTU_ADDRESS_MODICON_H

#include "mbrtu/host_abi.h"

uint64_t MBRTU_CALL Addr_ParseModicon(DriverRecord* record, TagAddress* tag);
int32_t MBRTU_CALL PLC_PrepareAddress(TagAddress* tag, int32_t bitCount, int32_t reserved, ConvertContext* context);
int32_t MBRTU_CALL PLC_ConvertRead(TagAddress* tag, uint16_t* source, uint16_t* destination, int32_t count,
                                   ConvertContext* context);
int32_t MBRTU_CALL PLC_ConvertWrite(TagAddress* tag, uint16_t* source, uint16_t* destination, int32_t count,
                                    ConvertContext* context);

#endif
