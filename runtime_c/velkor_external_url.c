/* External address validation: whether a byte string is an http or https
 * address the game may hand to the platform. Touches only its arguments;
 * nothing is allocated. */
#include <stddef.h>
#include <string.h>

#include "runtime_c/velkor_utf8.h"
#include "velkor/platform_services.h"

enum { URL_MIN_LEN = 8, URL_MAX_LEN = 2048, HOST_MAX_LEN = 253, LABEL_MAX_LEN = 63 };

static int is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

static int is_hex(uint8_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static int is_label_byte(uint8_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

/* 1 to 5 decimal digits, value 1 to 65535. */
static int valid_port(const uint8_t* p, size_t n) {
    if (n < 1 || n > 5) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_digit(p[i])) return 0;
        value = value * 10u + (uint32_t)(p[i] - '0');
    }
    return value >= 1 && value <= 65535;
}

/* Groups of 1 to 4 hex digits separated by single colons, with at most one
 * "::" anywhere; exactly 8 groups without it, at most 7 with it. */
static int valid_ipv6(const uint8_t* p, size_t n) {
    size_t i = 0;
    int groups = 0;
    int compressed = 0;
    if (n >= 2 && p[0] == ':' && p[1] == ':') {
        compressed = 1;
        i = 2;
        if (i == n) return 1;
    }
    for (;;) {
        size_t digits = 0;
        while (i < n && is_hex(p[i]) && digits < 5) {
            ++i;
            ++digits;
        }
        if (digits < 1 || digits > 4) return 0;
        ++groups;
        if (i == n) break;
        if (p[i] != ':') return 0;
        if (i + 1 < n && p[i + 1] == ':') {
            if (compressed) return 0;
            compressed = 1;
            i += 2;
            if (i == n) break;
        } else {
            i += 1;
            if (i == n) return 0; /* a single trailing colon */
        }
    }
    return compressed ? groups <= 7 : groups == 8;
}

/* A bracketed IPv6 literal, optionally followed by ":" and a port. */
static int valid_bracketed_authority(const uint8_t* a, size_t n) {
    const uint8_t* close = memchr(a, ']', n);
    if (close == NULL) return 0;
    const size_t content = (size_t)(close - a) - 1;
    if (content < 2 || !valid_ipv6(a + 1, content)) return 0;
    const size_t rest = n - (size_t)(close - a) - 1;
    if (rest == 0) return 1;
    return close[1] == ':' && valid_port(close + 2, rest - 1);
}

/* Labels of letters, digits and hyphens; an all-numeric host must be a
 * dotted-quad IPv4 address. */
static int valid_host(const uint8_t* h, size_t n) {
    if (n < 1 || n > HOST_MAX_LEN || h[0] == '.' || h[n - 1] == '.') return 0;
    int labels = 0;
    int all_numeric = 1;
    int quad_ok = 1; /* every label so far is a valid dotted-quad part */
    size_t start = 0;
    while (start <= n) {
        size_t end = start;
        while (end < n && h[end] != '.') ++end;
        const size_t len = end - start;
        if (len < 1 || len > LABEL_MAX_LEN) return 0;
        if (h[start] == '-' || h[end - 1] == '-') return 0;
        int numeric = 1;
        uint32_t value = 0;
        for (size_t i = start; i < end; ++i) {
            if (!is_label_byte(h[i])) return 0;
            if (!is_digit(h[i])) {
                numeric = 0;
            } else if (value < 1000) {
                value = value * 10u + (uint32_t)(h[i] - '0');
            }
        }
        ++labels;
        if (!numeric) {
            all_numeric = 0;
        } else if (len > 3 || (len > 1 && h[start] == '0') || value > 255) {
            quad_ok = 0;
        }
        start = end + 1;
    }
    if (all_numeric) return labels == 4 && quad_ok;
    return 1;
}

static int valid_authority(const uint8_t* a, size_t n) {
    if (n == 0) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == '@' || a[i] >= 0x80) return 0;
    }
    if (a[0] == '[') return valid_bracketed_authority(a, n);
    const uint8_t* colon = memchr(a, ':', n);
    if (colon == NULL) return valid_host(a, n);
    const size_t host_len = (size_t)(colon - a);
    const size_t port_len = n - host_len - 1;
    if (memchr(colon + 1, ':', port_len) != NULL) return 0;
    return valid_host(a, host_len) && valid_port(colon + 1, port_len);
}

/* Every byte: no controls, space, DEL or backslash; "%" starts a two-digit hex
 * escape; non-ASCII bytes form complete, well-formed UTF-8 other than the C1
 * controls. */
static int valid_url_bytes(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        if (c >= 0x80) {
            uint32_t cp = 0;
            const size_t len = velkor_utf8_sequence(p + i, n - i, &cp);
            if (len == 0 || (cp >= 0x80 && cp <= 0x9F)) return 0;
            i += len;
            continue;
        }
        if (c <= 0x20 || c == 0x7F || c == '\\') return 0;
        if (c == '%' && (n - i < 3 || !is_hex(p[i + 1]) || !is_hex(p[i + 2]))) return 0;
        ++i;
    }
    return 1;
}

int32_t velkor_external_url_validate(const uint8_t* url, int32_t len) {
    if (url == NULL || len < URL_MIN_LEN || len > URL_MAX_LEN) return 0;
    const size_t n = (size_t)len;
    size_t start;
    if (n > 8 && memcmp(url, "https://", 8) == 0) {
        start = 8;
    } else if (memcmp(url, "http://", 7) == 0) {
        start = 7;
    } else {
        return 0;
    }
    size_t end = start;
    while (end < n && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
    if (!valid_authority(url + start, end - start)) return 0;
    return valid_url_bytes(url, n);
}
