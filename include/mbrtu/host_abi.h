/*
 * mbrtu host binary interface.
 *
 * The host and the driver share these records at fixed byte offsets. The
 * interface is ILP32: 4-byte pointers, little-endian fields, the Windows i686
 * DLL being the product and a Linux i386 shared object its twin for tests.
 * Every offset is written down here once and checked with static asserts.
 * Usable from C and C++.
 *
 * Ownership: the host owns the DriverRecord, the PortObject, every TagAddress,
 * ConvertContext and value buffer. The driver owns the StatusBlock (PLC_Init to
 * PLC_Exit) and the 40-byte TCP block hung on a TCP port.
 */
#ifndef MBRTU_HOST_ABI_H
#define MBRTU_HOST_ABI_H

/* The offset columns of the records are aligned by hand. */
/* clang-format off */

#include <stddef.h>
#include <stdint.h>

/* Calling convention of the exported function, the entry slots and the port
 * operations: the C convention on both platforms. */
#if defined(_WIN32) && !defined(_WIN64)
#define MBRTU_CALL __cdecl
#else
#define MBRTU_CALL
#endif

#ifdef __cplusplus
#define MBRTU_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define MBRTU_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define MBRTU_CHECK_OFFSET(type, field, off) \
    MBRTU_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

MBRTU_STATIC_ASSERT(sizeof(void*) == 4, "the host interface is ILP32: build with -m32");

typedef struct DriverRecord DriverRecord;
typedef struct PortObject PortObject;
typedef struct TagAddress TagAddress;
typedef struct ConvertContext ConvertContext;
typedef struct StatusBlock StatusBlock; /* the driver's own; opaque to the host */

/* ---------------------------------------------------------------- ports ---
 * The host's port. The driver reads the kind and the handle and calls the
 * four operations; it never creates or frees a port and sets no timeouts.
 *
 * Read(port, conn, bytes, length): blocks until `length` bytes arrived or the
 * port's own timeout ends it; returns the count placed at `bytes` (at most
 * `length`); 0 or less means nothing arrived.
 * Write(port, conn, bytes, length): returns the count sent; fewer than
 * `length` is a failure.
 * `conn` is the record's ConnSection for every transaction, null for the two
 * Reads of the user-defined command.
 */
typedef struct ConnSection ConnSection;

typedef int32_t(MBRTU_CALL* PortPreExchangeFn)(PortObject* port, int32_t zero);
typedef int32_t(MBRTU_CALL* PortSetExchangeFn)(PortObject* port, int32_t flag);
typedef int32_t(MBRTU_CALL* PortReadFn)(PortObject* port, ConnSection* conn, uint8_t* bytes,
                                        int32_t length);
typedef int32_t(MBRTU_CALL* PortWriteFn)(PortObject* port, ConnSection* conn, const uint8_t* bytes,
                                         int32_t length);

enum {
    PORT_KIND_HOST_LINK = 3, /* nothing for the driver to open or close */
    PORT_KIND_TCP_CLIENT = 4 /* the Ethernet variant connects it itself */
};

struct PortObject {
    uint8_t HostPrivate0[0x80];
    uint32_t Kind;                 /* 0x80 */
    uint8_t HostPrivate1[0x0C];
    int32_t Handle;                /* 0x90: serial handle, or socket; -1 closed */
    uint8_t HostPrivate2[0x10];
    PortPreExchangeFn PreExchange; /* 0xA4 */
    PortSetExchangeFn SetExchange; /* 0xA8: 1 opens the exchange bracket, 0 closes it */
    PortReadFn Read;               /* 0xAC */
    PortWriteFn Write;             /* 0xB0 */
    uint32_t FlagA;                /* 0xB4 */
    uint32_t FlagB;                /* 0xB8 */
    void* TcpBlock;                /* 0xBC: driver-owned, TCP_BLOCK_SIZE bytes */
};

#define TCP_BLOCK_SIZE 40

MBRTU_CHECK_OFFSET(PortObject, Kind, 0x80);
MBRTU_CHECK_OFFSET(PortObject, Handle, 0x90);
MBRTU_CHECK_OFFSET(PortObject, PreExchange, 0xA4);
MBRTU_CHECK_OFFSET(PortObject, SetExchange, 0xA8);
MBRTU_CHECK_OFFSET(PortObject, Read, 0xAC);
MBRTU_CHECK_OFFSET(PortObject, Write, 0xB0);
MBRTU_CHECK_OFFSET(PortObject, FlagA, 0xB4);
MBRTU_CHECK_OFFSET(PortObject, FlagB, 0xB8);
MBRTU_CHECK_OFFSET(PortObject, TcpBlock, 0xBC);
MBRTU_STATIC_ASSERT(sizeof(PortObject) == 0xC0, "PortObject size");

/* ------------------------------------------------------- packed address ---
 * 8 bytes: returned by PLC_ParseAddress as one u64 (low half = bytes 0-3),
 * received by PLC_ReadWrite as two u32 halves. All ones is the refusal.
 */
typedef struct PackedAddress {
    uint8_t Station;  /* 0 */
    uint8_t DataType; /* 1: 'X' bits; 'W', 'D', 'B' words */
    uint8_t Area;     /* 2: area code, below */
    uint8_t Bit;      /* 3: 0-15 inside a register; 255 whole registers */
    uint32_t Address; /* 4: first register or bit on the wire (low 16 bits sent) */
} PackedAddress;

MBRTU_CHECK_OFFSET(PackedAddress, Station, 0);
MBRTU_CHECK_OFFSET(PackedAddress, DataType, 1);
MBRTU_CHECK_OFFSET(PackedAddress, Area, 2);
MBRTU_CHECK_OFFSET(PackedAddress, Bit, 3);
MBRTU_CHECK_OFFSET(PackedAddress, Address, 4);
MBRTU_STATIC_ASSERT(sizeof(PackedAddress) == 8, "PackedAddress size");

#define PACKED_ADDRESS_INVALID 0xFFFFFFFFFFFFFFFFull
#define PACKED_HALF_INVALID 0xFFFFFFFFu
#define PACKED_BIT_NONE 255u

enum {
    DATA_TYPE_BITS = 'X',
    DATA_TYPE_WORD = 'W',
    DATA_TYPE_DWORD = 'D',
    DATA_TYPE_BYTE = 'B'
};

enum {
    AREA_COILS = '0',            /* 01; write 05 / 15 */
    AREA_INPUTS = '1',           /* 02; read only */
    AREA_INPUT_REGS = '3',       /* 04; written with 06 / 16 */
    AREA_HOLDING_REGS = '4',     /* 03; 06 / 16 */
    AREA_COILS_5 = '5',          /* 01; 05 / 15 */
    AREA_HOLDING_REGS_6 = '6',   /* 03; 06 / 16 */
    AREA_COILS_F15 = 'F',        /* 01; always 15 */
    AREA_HOLDING_REGS_G16 = 'G', /* 03; always 16 */
    AREA_REG_PAIRS = 'X',        /* 03; 16 with 32-bit pairs */
    AREA_INTERNAL_FIRST = 129,   /* "Lamp" */
    AREA_LAMP = 129,
    AREA_RELAMP = 130,
    AREA_CTRL = 131,
    AREA_RSIT = 132,             /* per station: back-off interval of a station put offline, s */
    AREA_READLEN = 133,
    AREA_IODELAY = 134,
    AREA_UDC = 135,
    AREA_UDCD = 136,
    AREA_ERRCNT = 137,
    AREA_SCTRL = 138,
    AREA_RSCNT = 139,            /* per station: consecutive transactions without an answer that
                                    put it offline for RsIt; 0 (the default): only a lone station
                                    byte as often as the retry count does */
    AREA_BITWR = 140,            /* per station: how a bit inside a register is written, a BITWR_
                                    value below; 0 (the default) read-back and write. A station
                                    that fell back reads 3; a write of 2 leaves the 3, 0 or 1
                                    clear it */
    AREA_STTX = 141,             /* per station: send attempts to it, resends included (TxCount
                                    of the station) */
    AREA_STFAIL = 142,           /* per station: its transactions that failed */
    AREA_STLASTMS = 143,         /* per station: LastAnswerMs of the station, ms of its last
                                    attempt whose request went out. 141-143 wrap at 65535; a
                                    write of 0 resets an entry, other values leave it */
    AREA_ECHO = 144,             /* the link: 1 reads back the echo of every request */
    AREA_LINKCNT = 145,          /* the link's counters beside ErrCnt: what was dropped as
                                    stale or echoed */
    AREA_INTERNAL_LAST = 254,    /* 146-254: accepted, change nothing */
    AREA_STATION_BITS = 255      /* the StationFaultBits */
};

/* Values of "BitWr" (area 140). Any other value writes as BITWR_READ_BACK. */
enum {
    BITWR_READ_BACK = 0,    /* read the registers, change the bits, write them back */
    BITWR_MASK = 1,         /* function 22 (mask write register), one request per register
                               touched, its masks combining every bit of the run there */
    BITWR_MASK_OR_BACK = 2, /* 22; a station that answers it with exception 01 (illegal
                               function) falls back to read-back and write for good */
    BITWR_FELL_BACK = 3     /* the driver's mark of that fallback: read-back and write */
};

/* ----------------------------------------------------------- tag address --- */
#define TAG_NAME_SIZE 8

struct TagAddress {
    uint8_t HostPrivate0[2];
    uint8_t DataType;               /* 0x02 */
    uint8_t HostPrivate1[2];
    uint8_t Station;                /* 0x05: 1-254 own; 0 or 255 the default station */
    uint8_t Bit;                    /* 0x06: 255 none */
    uint8_t HostPrivate2;
    uint32_t Number;                /* 0x08: 0xFFFFFFFF absent */
    uint8_t HostPrivate3[4];
    char RegName[TAG_NAME_SIZE];    /* 0x10: NUL padded; all 0xFF absent */
    char SecondName[TAG_NAME_SIZE]; /* 0x18: same form */
};

#define TAG_NUMBER_ABSENT 0xFFFFFFFFu

MBRTU_CHECK_OFFSET(TagAddress, DataType, 0x02);
MBRTU_CHECK_OFFSET(TagAddress, Station, 0x05);
MBRTU_CHECK_OFFSET(TagAddress, Bit, 0x06);
MBRTU_CHECK_OFFSET(TagAddress, Number, 0x08);
MBRTU_CHECK_OFFSET(TagAddress, RegName, 0x10);
MBRTU_CHECK_OFFSET(TagAddress, SecondName, 0x18);
MBRTU_STATIC_ASSERT(sizeof(TagAddress) == 32, "TagAddress size");

/* ------------------------------------------------------ convert context --- */
struct ConvertContext {
    uint32_t Rewritten; /* 0x00 */
    uint32_t Unused;    /* 0x04 */
    int32_t WordCount;  /* 0x08 */
    uint32_t BitOffset; /* 0x0C */
    uint32_t Odd;       /* 0x10 */
};

MBRTU_CHECK_OFFSET(ConvertContext, Rewritten, 0x00);
MBRTU_CHECK_OFFSET(ConvertContext, WordCount, 0x08);
MBRTU_CHECK_OFFSET(ConvertContext, BitOffset, 0x0C);
MBRTU_CHECK_OFFSET(ConvertContext, Odd, 0x10);
MBRTU_STATIC_ASSERT(sizeof(ConvertContext) == 20, "ConvertContext size");

/* ---------------------------------------------------------- entry table --- */
typedef int32_t(MBRTU_CALL* PlcExitFn)(DriverRecord* record, int32_t reserved);
typedef int32_t(MBRTU_CALL* PlcOpenFn)(DriverRecord* record, int32_t reserved1, int32_t reserved2);
typedef int32_t(MBRTU_CALL* PlcCloseFn)(DriverRecord* record, int32_t reserved1, int32_t reserved2);
typedef int32_t(MBRTU_CALL* PlcReadWriteFn)(DriverRecord* record, uint32_t addressLow,
                                            uint32_t addressHigh, int32_t direction,
                                            uint16_t* values, int32_t count, int32_t reserved);
typedef uint64_t(MBRTU_CALL* PlcParseAddressFn)(DriverRecord* record, TagAddress* tag);
typedef int32_t(MBRTU_CALL* PlcPrepareAddressFn)(TagAddress* tag, int32_t bitCount,
                                                 int32_t reserved, ConvertContext* context);
typedef int32_t(MBRTU_CALL* PlcConvertFn)(TagAddress* tag, uint16_t* source,
                                          uint16_t* destination, int32_t count,
                                          ConvertContext* context);
typedef int32_t(MBRTU_CALL* PlcInitFn)(DriverRecord* record, int32_t reserved);

enum { RW_READ = 0, RW_WRITE = 1 };

typedef struct EntryTable {
    PlcExitFn Exit;                     /* slot 0 */
    PlcOpenFn Open;                     /* slot 1 */
    PlcCloseFn Close;                   /* slot 2 */
    PlcReadWriteFn ReadWrite;           /* slot 3 */
    PlcParseAddressFn ParseAddress;     /* slot 4 */
    void* Slot5;                        /* slot 5: always null */
    PlcPrepareAddressFn PrepareAddress; /* slot 6: Modicon */
    PlcConvertFn ConvertRead;           /* slot 7: Modicon */
    PlcConvertFn ConvertWrite;          /* slot 8: Modicon */
} EntryTable;

#define ENTRY_TABLE_SLOTS 9
/* The size word the host puts before the slots counts itself: a full table is 40. */
#define ENTRY_TABLE_FULL_SIZE (4 + 4 * ENTRY_TABLE_SLOTS)

MBRTU_STATIC_ASSERT(sizeof(EntryTable) == 36, "EntryTable size");
MBRTU_CHECK_OFFSET(EntryTable, ReadWrite, 12);
MBRTU_CHECK_OFFSET(EntryTable, ParseAddress, 16);
MBRTU_CHECK_OFFSET(EntryTable, PrepareAddress, 24);
MBRTU_CHECK_OFFSET(EntryTable, ConvertWrite, 32);

/* -------------------------------------------------------- driver record ---
 * The ConnSection begins at the connection handle; its address accompanies
 * the port's Read and Write calls.
 */
struct ConnSection {
    int32_t Handle;           /* section 0x00, record 0x098 */
    uint32_t BaudRate;        /* section 0x04, record 0x09C */
    int32_t ConnectTimeoutMs; /* section 0x08, record 0x0A0 */
    uint8_t HostPrivate0[0x0C];
    uint32_t Ipv4;            /* section 0x18, record 0x0B0: network order, first octet lowest */
    uint16_t TcpPort;         /* section 0x1C, record 0x0B4: host order */
    uint16_t HostPrivate1;
};

MBRTU_CHECK_OFFSET(ConnSection, Handle, 0x00);
MBRTU_CHECK_OFFSET(ConnSection, BaudRate, 0x04);
MBRTU_CHECK_OFFSET(ConnSection, ConnectTimeoutMs, 0x08);
MBRTU_CHECK_OFFSET(ConnSection, Ipv4, 0x18);
MBRTU_CHECK_OFFSET(ConnSection, TcpPort, 0x1C);
MBRTU_STATIC_ASSERT(sizeof(ConnSection) == 0x20, "ConnSection size");

#define PROTOCOL_NAME_UNITS 72 /* UTF-16 units before the default station */
#define STATION_FAULT_BYTES 32

struct DriverRecord {
    uint16_t ProtocolName[PROTOCOL_NAME_UNITS]; /* 0x000: zero-terminated UTF-16 */
    uint32_t DefaultStation;                    /* 0x090 */
    PortObject* Port;                           /* 0x094 */
    ConnSection Conn;                           /* 0x098 */
    int32_t RetryCount;                         /* 0x0B8 */
    uint32_t RetryDelayMs;                      /* 0x0BC */
    uint8_t HostPrivate0[0x0C];
    uint32_t TableSize;                         /* 0x0CC: bytes incl. this word */
    EntryTable Entries;                         /* 0x0D0 */
    uint8_t HostPrivate1[4];
    uint32_t Initialized;                       /* 0x0F8 */
    uint32_t Started;                           /* 0x0FC */
    uint8_t HostPrivate2[8];
    StatusBlock* Status;                        /* 0x108 */
    uint8_t HostPrivate3[0x14];
    uint8_t StationFaultBits[STATION_FAULT_BYTES]; /* 0x120: bit s%8 of byte s/8 */
};

MBRTU_CHECK_OFFSET(DriverRecord, ProtocolName, 0x000);
MBRTU_CHECK_OFFSET(DriverRecord, DefaultStation, 0x090);
MBRTU_CHECK_OFFSET(DriverRecord, Port, 0x094);
MBRTU_CHECK_OFFSET(DriverRecord, Conn, 0x098);
MBRTU_CHECK_OFFSET(DriverRecord, Conn.BaudRate, 0x09C);
MBRTU_CHECK_OFFSET(DriverRecord, Conn.ConnectTimeoutMs, 0x0A0);
MBRTU_CHECK_OFFSET(DriverRecord, Conn.Ipv4, 0x0B0);
MBRTU_CHECK_OFFSET(DriverRecord, Conn.TcpPort, 0x0B4);
MBRTU_CHECK_OFFSET(DriverRecord, RetryCount, 0x0B8);
MBRTU_CHECK_OFFSET(DriverRecord, RetryDelayMs, 0x0BC);
MBRTU_CHECK_OFFSET(DriverRecord, TableSize, 0x0CC);
MBRTU_CHECK_OFFSET(DriverRecord, Entries, 0x0D0);
MBRTU_CHECK_OFFSET(DriverRecord, Initialized, 0x0F8);
MBRTU_CHECK_OFFSET(DriverRecord, Started, 0x0FC);
MBRTU_CHECK_OFFSET(DriverRecord, Status, 0x108);
MBRTU_CHECK_OFFSET(DriverRecord, StationFaultBits, 0x120);
MBRTU_STATIC_ASSERT(sizeof(DriverRecord) == 0x140, "DriverRecord size");

/* The one exported function. */
#if defined(_WIN32)
#define MBRTU_EXPORT __declspec(dllexport)
#else
#define MBRTU_EXPORT __attribute__((visibility("default")))
#endif

MBRTU_EXPORT int32_t MBRTU_CALL PLC_Init(DriverRecord* record, int32_t reserved);

#ifdef __cplusplus
}
#endif

/* clang-format on */

#endif /* MBRTU_HOST_ABI_H */
