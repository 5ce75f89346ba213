/* The libmodbus master of the bench: polls the runs given on the command line
 * CYCLES times over a serial device and prints one line of results:
 *   cycles C runs R seconds S failures F
 * Runs longer than one Modbus request are split into requests of at most 125
 * registers or 2000 bits, as libmodbus refuses larger ones.
 *
 * The response timeout (300 ms) and the byte timeout (libmodbus's own, 500 ms)
 * can be given in milliseconds before the other arguments. --warm-up runs that
 * many cycles before the clock starts (failures not counted), as the driver's
 * master does. --call-times 1 prints a second line, each call's result (1 or
 * 0) and milliseconds, as the driver's master does:
 *   calls 1:6.302 0:100.418 ...
 *
 * usage: modbus_poll [--answer-timeout MS] [--byte-timeout MS] [--warm-up CYCLES] [--call-times 1]
 *                    DEVICE BAUD PARITY CYCLES RUN... */
#include "poll_runs.h"

#include <modbus.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_RUNS 64
#define MAX_TIMED_CALLS 100000

static double Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int ReadRun(modbus_t* ctx, const struct PollRun* run, uint16_t* regs, uint8_t* bits)
{
    const int limit = run->area == POLL_HR || run->area == POLL_IR ? 125 : 2000;
    if (modbus_set_slave(ctx, run->station) != 0) {
        return 0;
    }
    for (int done = 0; done < run->count;) {
        const int n = run->count - done < limit ? run->count - done : limit;
        const int address = run->address + done;
        int got = -1;
        switch (run->area) {
        case POLL_HR:
            got = modbus_read_registers(ctx, address, n, regs);
            break;
        case POLL_IR:
            got = modbus_read_input_registers(ctx, address, n, regs);
            break;
        case POLL_COIL:
            got = modbus_read_bits(ctx, address, n, bits);
            break;
        case POLL_DI:
            got = modbus_read_input_bits(ctx, address, n, bits);
            break;
        }
        if (got != n) {
            return 0;
        }
        done += n;
    }
    return 1;
}

static int Usage(void)
{
    fprintf(stderr, "usage: modbus_poll [--answer-timeout MS] [--byte-timeout MS] [--warm-up CYCLES] "
                    "[--call-times 1] DEVICE BAUD PARITY CYCLES RUN...\n");
    return 2;
}

int main(int argc, char** argv)
{
    long answerMs = 300;
    long byteMs = -1; /* libmodbus's own */
    long warmUp = 0;
    int callTimes = 0;
    int a = 1;
    for (; a + 1 < argc && strncmp(argv[a], "--", 2) == 0; a += 2) {
        if (strcmp(argv[a], "--answer-timeout") == 0) {
            answerMs = atol(argv[a + 1]);
        } else if (strcmp(argv[a], "--byte-timeout") == 0) {
            byteMs = atol(argv[a + 1]);
        } else if (strcmp(argv[a], "--warm-up") == 0) {
            warmUp = atol(argv[a + 1]);
        } else if (strcmp(argv[a], "--call-times") == 0) {
            callTimes = strcmp(argv[a + 1], "1") == 0;
        } else {
            return Usage();
        }
    }
    if (argc - a < 5) {
        return Usage();
    }
    argv += a - 1;
    argc -= a - 1;
    const int baud = atoi(argv[2]);
    const char parity = argv[3][0];
    const long cycles = atol(argv[4]);
    struct PollRun runs[MAX_RUNS];
    int runCount = 0;
    for (int i = 5; i < argc; ++i) {
        if (runCount == MAX_RUNS || !PollRun_Parse(argv[i], &runs[runCount])) {
            fprintf(stderr, "modbus_poll: bad run '%s'\n", argv[i]);
            return 2;
        }
        ++runCount;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], baud, parity, 8, 1);
    if (ctx == NULL || modbus_connect(ctx) != 0) {
        fprintf(stderr, "modbus_poll: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, (uint32_t)(answerMs / 1000), (uint32_t)(answerMs % 1000 * 1000));
    if (byteMs >= 0) {
        modbus_set_byte_timeout(ctx, (uint32_t)(byteMs / 1000), (uint32_t)(byteMs % 1000 * 1000));
    }
    static uint16_t regs[MODBUS_MAX_READ_REGISTERS];
    static uint8_t bits[MODBUS_MAX_READ_BITS];
    for (long c = 0; c < warmUp; ++c) {
        for (int r = 0; r < runCount; ++r) {
            ReadRun(ctx, &runs[r], regs, bits);
        }
    }
    long failures = 0;
    static int callResult[MAX_TIMED_CALLS];
    static double callMs[MAX_TIMED_CALLS];
    long timed = 0;
    const double start = Now();
    for (long c = 0; c < cycles; ++c) {
        for (int r = 0; r < runCount; ++r) {
            const double before = Now();
            const int ok = ReadRun(ctx, &runs[r], regs, bits);
            failures += ok ? 0 : 1;
            if (callTimes && timed < MAX_TIMED_CALLS) {
                callResult[timed] = ok;
                callMs[timed] = (Now() - before) * 1000.0;
                ++timed;
            }
        }
    }
    const double seconds = Now() - start;
    printf("cycles %ld runs %d seconds %.6f failures %ld\n", cycles, runCount, seconds, failures);
    if (callTimes) {
        printf("calls");
        for (long i = 0; i < timed; ++i) {
            printf(" %d:%.3f", callResult[i], callMs[i]);
        }
        printf("\n");
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return failures == 0 ? 0 : 3;
}
