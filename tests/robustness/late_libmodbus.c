/* The late sweep's libmodbus master: makes the episode's calls on a serial
 * device at station 1 and prints one line per call: its result (1 done, 0
 * failed), the requests it sent, and a read's registers in hex ("1 2 1111
 * 2222": a read done at its resend). Each call is tried up to 1 + RETRIES
 * times (0 by default: libmodbus itself sends once), as an application may
 * resend; a refusal is an answer and is not tried again. Otherwise
 * libmodbus's defaults: no flush, no error recovery.
 *
 *   late_libmodbus --timeout MS [--retries N] DEVICE CALL...
 *   CALL: r:ADDRESS:COUNT, or w:ADDRESS:V[,V...] (06 for one value, 16 for more)
 *
 * The response and the byte timeout are both MS. Exit 0 when every call
 * was made (whatever its result), 2 for bad arguments, 1 when the device
 * does not open. */
#include <modbus.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_VALUES 125

struct Call {
    int write;
    int address;
    int count;
    uint16_t values[MAX_VALUES];
};

static int ParseCall(const char* text, struct Call* call)
{
    char* end = NULL;
    if ((text[0] != 'r' && text[0] != 'w') || text[1] != ':') {
        return 0;
    }
    call->write = text[0] == 'w';
    call->address = (int)strtol(text + 2, &end, 0);
    if (*end != ':') {
        return 0;
    }
    if (!call->write) {
        call->count = (int)strtol(end + 1, &end, 0);
        return *end == '\0' && call->count > 0 && call->count <= MAX_VALUES;
    }
    call->count = 0;
    do {
        if (call->count == MAX_VALUES) {
            return 0;
        }
        call->values[call->count++] = (uint16_t)strtol(end + 1, &end, 0);
    } while (*end == ',');
    return *end == '\0';
}

/* A refusal came back: the station answered, so no resend. */
static int Refused(void)
{
    return errno > MODBUS_ENOBASE && errno < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX;
}

static int Attempt(modbus_t* ctx, struct Call* call)
{
    if (!call->write) {
        return modbus_read_registers(ctx, call->address, call->count, call->values) == call->count;
    }
    if (call->count == 1) {
        return modbus_write_register(ctx, call->address, call->values[0]) == 1;
    }
    return modbus_write_registers(ctx, call->address, call->count, call->values) == call->count;
}

int main(int argc, char** argv)
{
    long timeoutMs = 50;
    int retries = 0;
    int a = 1;
    for (; a + 1 < argc && strncmp(argv[a], "--", 2) == 0; a += 2) {
        if (strcmp(argv[a], "--timeout") == 0) {
            timeoutMs = atol(argv[a + 1]);
        } else if (strcmp(argv[a], "--retries") == 0) {
            retries = atoi(argv[a + 1]);
        } else {
            a = argc;
        }
    }
    if (a >= argc || timeoutMs <= 0 || retries < 0) {
        fprintf(stderr, "usage: late_libmodbus --timeout MS [--retries N] DEVICE CALL...\n");
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(argv[a], 9600, 'N', 8, 1);
    if (ctx == NULL || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "late_libmodbus: cannot open %s: %s\n", argv[a], modbus_strerror(errno));
        return 1;
    }
    const uint32_t s = (uint32_t)(timeoutMs / 1000), us = (uint32_t)(timeoutMs % 1000 * 1000);
    modbus_set_response_timeout(ctx, s, us);
    modbus_set_byte_timeout(ctx, s, us);
    int status = 0;
    for (int i = a + 1; i < argc; ++i) {
        struct Call call;
        if (!ParseCall(argv[i], &call)) {
            fprintf(stderr, "late_libmodbus: bad call '%s'\n", argv[i]);
            status = 2;
            break;
        }
        int done = 0;
        int sent = 0;
        while (sent <= retries && !done) {
            ++sent;
            done = Attempt(ctx, &call);
            if (!done && Refused()) {
                break;
            }
        }
        printf("%d %d", done, sent);
        for (int v = 0; done && !call.write && v < call.count; ++v) {
            printf(" %04X", call.values[v]);
        }
        printf("\n");
    }
    fflush(stdout);
    modbus_close(ctx);
    modbus_free(ctx);
    return status;
}
