// What the runtime library's entries share, in both builds of the library (the
// stand-in and the window library): handles that count up, the fonts, texts
// and asset tasks they name, the identity texts, and the two test seams of the
// stand-in, call recording and result overrides. The window build compiles
// the seams away (STAND_IN_RECORDS_CALLS 0): a play session that runs for
// hours must not keep a line per call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "velkor_build_identity.h"

#ifndef STAND_IN_RECORDS_CALLS
#define STAND_IN_RECORDS_CALLS 1
#endif
#ifndef STAND_IN_RELEASE_ID
#define STAND_IN_RELEASE_ID VELKOR_RELEASE_IDENTITY
#endif
#ifndef STAND_IN_BUILD_FINGERPRINT
#define STAND_IN_BUILD_FINGERPRINT VELKOR_BUILD_FINGERPRINT
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace library_state {

struct TextEntry {
    int font;
    std::string text;
};

struct Task {
    int handle;
    int polls;
};

struct State {
    std::optional<std::string> release_id{STAND_IN_RELEASE_ID};
    std::optional<std::string> fingerprint{STAND_IN_BUILD_FINGERPRINT};
    int next_sprite = 1;
    int next_font = 1;
    int next_text = 1;
    int next_task = 1;
    int next_sound = 1;
    int next_voice = 1;
    std::map<int, int> font_sizes;
    std::map<int, TextEntry> texts;
    std::map<int, Task> tasks;
    std::map<int, int> sound_task_polls;  // polls of each sound task so far
    int loading_polls = 1;
};

// Static storage rather than the heap: the library is unloaded and loaded again
// within one process, and its state goes with it.
std::mutex& state_mutex();
State& state();

int next_handle(int State::*counter);

// Fills a 96-byte performance metrics record: version 1, size 96, the 72
// metric bytes and the backend name (at most 16 bytes, NUL-padded). 1 when
// written; 0 for a missing record or one smaller than 96 bytes.
int write_metrics_record(void* record, std::uint32_t size, const std::uint8_t* metrics, const char* backend);

#if STAND_IN_RECORDS_CALLS

// Keeps one recorded line (stand_in_graphics.cpp).
void record_call(std::string line);
// The result a test asked for, or the usual one.
double result_or(const char* symbol, double usual);

// Builds one recorded line and records it when it goes out of scope.
class Call {
public:
    explicit Call(const char* name) : line_(name) { line_ += '('; }
    ~Call() {
        line_ += ')';
        record_call(std::move(line_));
    }
    Call& i(long long v) { return format("%lld", v); }
    Call& u(unsigned long long v) { return format("%llu", v); }
    Call& f(double v) { return format("%g", v); }
    Call& t(const char* text) { return add(text == nullptr ? std::string("NULL") : '"' + std::string(text) + '"'); }
    Call& bytes(const std::uint8_t* data, int len) {
        if (data == nullptr || len < 0) return t(nullptr);
        return add('"' + std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len)) + '"');
    }
    Call& p(const void* address) { return add(address == nullptr ? "NULL" : "ptr"); }

private:
    template <class T>
    Call& format(const char* pattern, T v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, pattern, v);
        return add(buf);
    }
    Call& add(const std::string& field) {
        if (!first_) line_ += ", ";
        first_ = false;
        line_ += field;
        return *this;
    }
    std::string line_;
    bool first_ = true;
};

#else

// Nothing is recorded and every entry gives its usual result.
inline double result_or(const char*, double usual) { return usual; }

class Call {
public:
    explicit Call(const char*) {}
    Call& i(long long) { return *this; }
    Call& u(unsigned long long) { return *this; }
    Call& f(double) { return *this; }
    Call& t(const char*) { return *this; }
    Call& bytes(const std::uint8_t*, int) { return *this; }
    Call& p(const void*) { return *this; }
};

#endif

inline int int_result(const char* symbol, int usual) { return static_cast<int>(result_or(symbol, usual)); }
inline float float_result(const char* symbol, float usual) { return static_cast<float>(result_or(symbol, usual)); }

}  // namespace library_state
