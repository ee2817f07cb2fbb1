/* Strict UTF-8 sequence decoding for the plain C units, which depend on
 * nothing else of the module. */
#ifndef VELKOR_UTF8_H
#define VELKOR_UTF8_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the well-formed UTF-8 sequence that starts at p[0] (a byte of
 * 0x80 or above) within n bytes, or 0 when it is malformed or truncated; the
 * decoded code point goes to *code_point. Rejects overlong forms, surrogates
 * and code points above U+10FFFF. */
size_t velkor_utf8_sequence(const uint8_t* p, size_t n, uint32_t* code_point);

#ifdef __cplusplus
}
#endif

#endif
