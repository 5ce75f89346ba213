/*
 * Turns one command-line run such as 1:hr:100:10 into a PollRun, refusing malformed text before
 * the output is touched.
 */
#include "poll_runs.h"

#include <stdio.h>
#include <string.h>

static const struct {
    const char* name;
    enum PollArea area;
} kAreas[] = {{"coil", POLL_COIL}, {"di", POLL_DI}, {"ir", POLL_IR}, {"hr", POLL_HR}};

int PollRun_Parse(const char* text, struct PollRun* out)
{
    int station = 0, address = 0, count = 0, used = 0;
    char area[8];
    /* %n is not counted in the result, so four means all fields matched and used is set. For
       1:hr:100:10x used is 11 and text[11] is x, which refuses the run. The width 7 leaves room
       for the terminator in area. */
    if (sscanf(text, "%d:%7[a-z]:%d:%d%n", &station, area, &address, &count, &used) != 4 || text[used] != '\0' ||
        station < 0 || station > 255 || address < 0 || address > 65535 || count < 1) {
        return 0;
    }
    for (size_t i = 0; i < sizeof(kAreas) / sizeof(kAreas[0]); ++i) {
        if (strcmp(area, kAreas[i].name) == 0) {
            out->station = station;
            out->area = kAreas[i].area;
            out->address = address;
            out->count = count;
            return 1;
        }
    }
    return 0;
}
