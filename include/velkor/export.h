/* Symbol visibility for the module's interface. The module is built with
 * hidden visibility; only what is marked here is exported. */
#ifndef VELKOR_EXPORT_H
#define VELKOR_EXPORT_H

#define VELKOR_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define VELKOR_EXTERN_C extern "C"
#define VELKOR_EXTERN_C_BEGIN extern "C" {
#define VELKOR_EXTERN_C_END }
#else
#define VELKOR_EXTERN_C
#define VELKOR_EXTERN_C_BEGIN
#define VELKOR_EXTERN_C_END
#endif

#endif
