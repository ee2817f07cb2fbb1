// An embedded graphics host for tests: every callback records its call, and
// handles count up from 1 (sprites from 500, fonts from 600, texts from 700).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "velkor/graphics.h"

// Acts as a graphics host for tests. Each callback of the EmbeddedGraphicsHost table appends a
// text line to one process-wide log guarded by a mutex, then answers with a fixed value: sprite
// 500, font 600, font status 9, cached text 700, replaced text 701, cached width 40.25, cached
// height 12.5, reload 8. table() hands out the static callbacks, calls() returns the log and
// clear() empties it. Two process-wide hook slots let a test run code inside measure_text, once,
// or inside every release_sprite.
class RecordingHost {
public:
    static std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex());
        // A copy is returned while the lock is held, so a caller can keep it while later callbacks
        // append.
        return log();
    }
    static void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        log().clear();
    }
    // Runs inside the next measure_text callback (for re-entry tests).
    static std::function<void()>& during_measure() {
        // This is a function-local static, so one hook serves the whole process until a test
        // resets it.
        static std::function<void()> hook;
        return hook;
    }
    // Runs inside every release_sprite callback.
    static std::function<void(std::int32_t)>& during_release() {
        static std::function<void(std::int32_t)> hook;
        return hook;
    }

    static EmbeddedGraphicsHost table() {
        return EmbeddedGraphicsHost{load_sprite, release_sprite, load_font, font_status, release_font, measure_text,
                                    cache_text, replace_text, measure_text_cached, measure_text_cached_height,
                                    poll_reload};
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
    static void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex());
        log().push_back(std::move(line));
    }
    static std::string text(const std::uint8_t* bytes, size_t len) {
        // The bytes are quoted as they are, with no escaping: "ab" is logged as "\"ab\"".
        return '"' + std::string(reinterpret_cast<const char*>(bytes), len) + '"';
    }
    static std::string n(long long v) { return std::to_string(v); }

    static int32_t load_sprite(const uint8_t* p, size_t len, int32_t w, int32_t h) {
        add("load_sprite(" + text(p, len) + ", " + n(w) + ", " + n(h) + ")");
        return 500;
    }
    static void release_sprite(int32_t handle) {
        add("release_sprite(" + n(handle) + ")");
        // The hook runs after the log line is added, with the mutex already released. It stays
        // set, so every later release calls it too.
        if (during_release()) during_release()(handle);
    }
    static int32_t load_font(const uint8_t* p, size_t len, int32_t size) {
        add("load_font(" + text(p, len) + ", " + n(size) + ")");
        return 600;
    }
    static int32_t font_status(int32_t font) {
        add("font_status(" + n(font) + ")");
        return 9;
    }
    static void release_font(int32_t font) { add("release_font(" + n(font) + ")"); }
    static float measure_text(int32_t font, const uint8_t* p, size_t len) {
        add("measure_text(" + n(font) + ", " + text(p, len) + ")");
        // The lock is released by the time the hook runs, so the hook may call other callbacks and
        // log without deadlock.
        if (during_measure()) {
            // The hook is moved out and its slot cleared before it runs, so a measure_text made
            // inside the hook logs without running the hook again. "after hook" then marks where
            // the outer call resumed.
            auto hook = std::move(during_measure());
            during_measure() = nullptr;
            hook();
            add("after hook " + text(p, len));
        }
        // The width is the byte count plus a half: "abc" measures 3.5.
        return static_cast<float>(len) + 0.5f;
    }
    static int32_t cache_text(int32_t font, const uint8_t* p, size_t len) {
        add("cache_text(" + n(font) + ", " + text(p, len) + ")");
        return 700;
    }
    static int32_t replace_text(int32_t old_handle, int32_t font, const uint8_t* p, size_t len) {
        add("replace_text(" + n(old_handle) + ", " + n(font) + ", " + text(p, len) + ")");
        return 701;
    }
    static float measure_text_cached(int32_t handle) {
        add("measure_text_cached(" + n(handle) + ")");
        return 40.25f;
    }
    static float measure_text_cached_height(int32_t handle) {
        add("measure_text_cached_height(" + n(handle) + ")");
        return 12.5f;
    }
    static int32_t poll_reload(int32_t handle) {
        add("poll_reload(" + n(handle) + ")");
        return 8;
    }
};
