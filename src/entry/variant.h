// DriverVariant: the device family chosen from the record's protocol name.
#ifndef MBRTU_ENTRY_VARIANT_H
#define MBRTU_ENTRY_VARIANT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

enum DriverVariant : uint8_t {
    VariantGeneric = 0,
    VariantHaiwell = 1,
    VariantMikom = 2,
    VariantTianHong = 3,
    VariantModicon = 4,
    VariantEthernet = 6
};

DriverVariant SelectVariant(const DriverRecord* record);

#endif
