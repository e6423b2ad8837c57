// The one entry point of the New York time-zone module (libquillon-nytime.so), a plain C interface
// so that the bridge and the module may each carry their own C++ runtime: nothing but integers and
// character buffers cross it, and no exception does.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLON_NYTIME_MODULE "libquillon-nytime.so"
#define QUILLON_NYTIME_SYMBOL "quillon_new_york_close_utc"

// The UTC instant of the New York wall time hour:minute:second on the New York date of the UTC
// instant `utc_now_seconds` (seconds since 1970), written "YYYYMMDD-HH:MM:SS" with a final NUL to
// `out` (`out_size` >= 18). A wall time in the skipped or repeated hour of a transition day takes
// the earlier instant. Returns 1 on success; 0 with a NUL-terminated reason in `error` (cut to
// `error_size`) when the time-zone database has no America/New_York or the instant is out of
// range. Thread-safe.
typedef int (*quillon_new_york_close_utc_fn)(long long utc_now_seconds, int hour, int minute,
                                             int second, char* out, unsigned long out_size,
                                             char* error, unsigned long error_size);

int quillon_new_york_close_utc(long long utc_now_seconds, int hour, int minute, int second,
                               char* out, unsigned long out_size, char* error,
                               unsigned long error_size);

#ifdef __cplusplus
}
#endif
