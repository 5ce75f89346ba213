/* A Modbus RTU station served by libmodbus, for the interoperability tests.
 *
 *   libmodbus_slave DEVICE STATION DUMPFILE [RESPONSE_TIMEOUT_MS]
 *
 * Serves a modbus_mapping_t with modbus_receive/modbus_reply on DEVICE (one
 * end of a pseudo-terminal pair). Its whole state goes to DUMPFILE as one JSON
 * object: once when it is ready, again on SIGUSR1, and on SIGTERM or SIGINT
 * before it exits. The dump holds the four areas and every request received
 * since the start, as [function, address, quantity or value, answer bytes],
 * so a test sees the very requests the driver sent and what libmodbus made of
 * them. The file is written beside DUMPFILE and renamed over it, so a reader
 * never sees half a dump.
 *
 * libmodbus sleeps its response timeout and flushes its input before it
 * refuses an illegal data value (exception 03), and after a bad frame:
 * 50 ms by default here, RESPONSE_TIMEOUT_MS to play libmodbus's own
 * default slave (500).
 *
 * Built natively against Debian's libmodbus-dev: it is another process on the
 * wire, nothing of it is linked into the driver.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <modbus.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kElements = 1024,
    kMaxLog = 4096
};

static volatile sig_atomic_t dump_asked = 0;
static volatile sig_atomic_t stop_asked = 0;

static void on_dump(int sig)
{
    (void)sig;
    dump_asked = 1;
}
static void on_stop(int sig)
{
    (void)sig;
    stop_asked = 1;
}

struct request {
    int function, address, quantity, answer_bytes;
};

static struct request log_rows[kMaxLog];
static int log_count = 0;

/* Values a test can predict without reading them first. */
static void fill(modbus_mapping_t* m)
{
    for (int i = 0; i < kElements; ++i) {
        m->tab_bits[i] = (uint8_t)(i % 3 == 0);
        m->tab_input_bits[i] = (uint8_t)((i * 5) % 7 < 3);
        m->tab_input_registers[i] = (uint16_t)(0x3000 + i);
        m->tab_registers[i] = (uint16_t)((i * 257) ^ 0x5A5A);
    }
}

static void put_bits(FILE* f, const char* name, const uint8_t* v)
{
    fprintf(f, "\"%s\":[", name);
    for (int i = 0; i < kElements; ++i) {
        fprintf(f, i ? ",%u" : "%u", v[i] ? 1u : 0u);
    }
    fputs("],", f);
}

static void put_regs(FILE* f, const char* name, const uint16_t* v)
{
    fprintf(f, "\"%s\":[", name);
    for (int i = 0; i < kElements; ++i) {
        fprintf(f, i ? ",%u" : "%u", (unsigned)v[i]);
    }
    fputs("],", f);
}

static int dump(const char* path, const modbus_mapping_t* m)
{
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) {
        return -1;
    }
    FILE* f = fopen(tmp, "w");
    if (f == NULL) {
        return -1;
    }
    fputc('{', f);
    put_bits(f, "coils", m->tab_bits);
    put_bits(f, "inputs", m->tab_input_bits);
    put_regs(f, "input_registers", m->tab_input_registers);
    put_regs(f, "holding_registers", m->tab_registers);
    fputs("\"requests\":[", f);
    for (int i = 0; i < log_count; ++i) {
        const struct request* r = &log_rows[i];
        fprintf(f, i ? ",[%d,%d,%d,%d]" : "[%d,%d,%d,%d]", r->function, r->address, r->quantity, r->answer_bytes);
    }
    fputs("]}\n", f);
    if (fclose(f) != 0) {
        return -1;
    }
    return rename(tmp, path);
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s DEVICE STATION DUMPFILE [RESPONSE_TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    const char* device = argv[1];
    int station = atoi(argv[2]);
    const char* dump_path = argv[3];
    long response_ms = argc == 5 ? atol(argv[4]) : 50;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_dump;
    sigaction(SIGUSR1, &sa, NULL);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    modbus_t* ctx = modbus_new_rtu(device, 19200, 'N', 8, 1);
    modbus_mapping_t* map = modbus_mapping_new(kElements, kElements, kElements, kElements);
    if (ctx == NULL || map == NULL || modbus_set_slave(ctx, station) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "libmodbus_slave: %s: %s\n", device, modbus_strerror(errno));
        return 1;
    }
    /* Wake up regularly so that a dump or stop request is served promptly;
     * after a bad frame, drop what is left of it as a device does. */
    modbus_set_indication_timeout(ctx, 0, 50000);
    modbus_set_response_timeout(ctx, (uint32_t)(response_ms / 1000), (uint32_t)(response_ms % 1000 * 1000));
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_PROTOCOL);
    fill(map);
    if (dump(dump_path, map) != 0) {
        fprintf(stderr, "libmodbus_slave: cannot write %s\n", dump_path);
        return 1;
    }

    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    int header = modbus_get_header_length(ctx);
    while (!stop_asked) {
        int n = modbus_receive(ctx, query);
        if (n > header + 4) {
            int answer = modbus_reply(ctx, query, n, map);
            if (log_count < kMaxLog) {
                const uint8_t* pdu = query + header;
                log_rows[log_count++] =
                    (struct request){pdu[0], (pdu[1] << 8) | pdu[2], (pdu[3] << 8) | pdu[4], answer};
            }
        }
        if (dump_asked) {
            dump_asked = 0;
            dump(dump_path, map);
        }
    }
    dump(dump_path, map);
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
