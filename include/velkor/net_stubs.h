/* Networking, offline-web networking and realtime sessions: not supported by
 * this module. Each function checks the arguments that a real implementation
 * checks first and gives the same results for bad input; otherwise it reports
 * that the operation is unsupported. None keeps state or calls out.
 *
 * Results: -1 bad argument (or a fixed "not available"), -4 unsupported,
 * -11 a guest array that the operation would use is missing or too short,
 * 0 "false", "none" or zero. Functions declared (void) read no argument, so
 * callers may pass whatever their own declaration has. */
#ifndef VELKOR_NET_STUBS_H
#define VELKOR_NET_STUBS_H

#include <stdint.h>

#include "velkor/export.h"

VELKOR_EXTERN_C_BEGIN

VELKOR_EXPORT int32_t velkor_jit_network_supported(void);
VELKOR_EXPORT int32_t velkor_jit_network_host_port(void);
VELKOR_EXPORT int32_t velkor_jit_network_host_status(void);
VELKOR_EXPORT int32_t velkor_jit_network_host_random_seed(void);
VELKOR_EXPORT int32_t velkor_jit_network_host_overflow_count(void);
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_supported(void);
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_last_sequence(void);

/* -1 unless a2 is 1 to 33554432; else -4. */
VELKOR_EXPORT int32_t velkor_jit_network_host_start(int32_t a1, int32_t a2);
VELKOR_EXPORT int32_t velkor_jit_network_host_start_bind(int32_t a1, int32_t a2);
VELKOR_EXPORT int32_t velkor_jit_network_host_start_text(void);
VELKOR_EXPORT int32_t velkor_jit_network_host_start_bind_text(void);
/* -1 if a2 is below 3 or a4 is negative; else -4. */
VELKOR_EXPORT int32_t velkor_jit_network_host_poll(int32_t a1, int32_t a2, int32_t a3, int32_t a4);
/* -1 if a1 is 0 or negative, or a3 is negative or above 65536; else -4. */
VELKOR_EXPORT int32_t velkor_jit_network_host_send(int32_t a1, int32_t a2, int32_t a3);
VELKOR_EXPORT void velkor_jit_network_host_stop(void);

VELKOR_EXPORT int32_t velkor_jit_offline_web_network_connect(void);
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_status(void);
/* -1 if a2 is negative or above 65536; else -4. */
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_send(int32_t a1, int32_t a2);
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_poll(int32_t a1, int32_t a2);
/* -1 unless a1 is -1 to 7 and a2 is 0 or more; else -4. */
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_checkpoint(int32_t a1, int32_t a2);
VELKOR_EXPORT int32_t velkor_jit_offline_web_network_resume_seat(void);

VELKOR_EXPORT int32_t velkor_jit_realtime_start(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_stop(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_pause(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_focus_lost(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_advance(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_rematch(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_disconnect(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_reconnect(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_schedule(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_record_hash(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_current_tick(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_current_epoch(void);
VELKOR_EXPORT int32_t velkor_jit_realtime_resync_required(void);
/* -1 unless a2 is 0, a3 is 0 to 7, a4 and a5 are above 0, a6 is 0 or more,
 * a7 is 0 to 65535 and a8, a9 are -128 to 127; else -4. */
VELKOR_EXPORT int32_t velkor_jit_realtime_build_payload(int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                                                        int32_t a5, int32_t a6, int32_t a7, int32_t a8,
                                                        int32_t a9);
/* -1 unless a1 is above 0, a2 is 0 or more and count is 1 to 8; then -11
 * unless each of the six guest i32 arrays holds at least count elements;
 * else -4. */
VELKOR_EXPORT int32_t velkor_jit_realtime_apply_snapshot(int32_t a1, int32_t a2, int32_t count, int32_t array1,
                                                         int32_t array2, int32_t array3, int32_t array4,
                                                         int32_t array5, int32_t array6);
/* -1 if a1 is negative; then -11 unless each of the three guest i32 arrays
 * holds at least one element; else -4. */
VELKOR_EXPORT int32_t velkor_jit_realtime_read_control(int32_t a1, int32_t array1, int32_t array2,
                                                       int32_t array3);
/* -1 if a2 is not 0; then -11 if the guest i32 array has no known size; else
 * -4. */
VELKOR_EXPORT int32_t velkor_jit_realtime_submit_payload(int32_t array, int32_t a2);

VELKOR_EXTERN_C_END

#endif
