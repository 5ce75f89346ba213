#include "entry/variant.h"

#include "host/protocol_name.h"

namespace {

struct VariantName {
    const char* prefix;
    DriverVariant variant;
};

// Tested in this order; the first prefix that matches wins.
constexpr VariantName kVariantNames[] = {
    {"Haiwell", VariantHaiwell},
    {"TianHong", VariantTianHong},
    {"Modicon", VariantModicon},
    {"MIKOM", VariantMikom},
    {"ModBus RTU Slave(ETH)", VariantEthernet},
};

} // namespace

DriverVariant SelectVariant(const DriverRecord* record)
{
    for (const VariantName& entry : kVariantNames) {
        if (ProtocolName_StartsWith(record, entry.prefix)) {
            return entry.variant;
        }
    }
    return VariantGeneric;
}
