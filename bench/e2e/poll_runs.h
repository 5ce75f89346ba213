// The runs both bench masters poll, written the same way on their command
// lines: STATION:AREA:ADDRESS:COUNT with AREA one of coil, di, ir, hr.
#ifndef MBRTU_BENCH_POLL_RUNS_H
#define MBRTU_BENCH_POLL_RUNS_H

#ifdef __cplusplus
extern "C" {
#endif

enum PollArea {
    POLL_COIL,
    POLL_DI,
    POLL_IR,
    POLL_HR
};

struct PollRun {
    int station;
    enum PollArea area;
    int address;
    int count;
};

/* 1 when text is a run; 0 with nothing written otherwise. */
int PollRun_Parse(const char* text, struct PollRun* out);

#ifdef __cplusplus
}
#endif

#endif
