// Evidence mode: guest asset calls recorded as lines of a file instead of reaching the library.
#include "runtime/runtime_bridge/evidence_mode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/common/fatal.hpp"
#include "runtime/common/utf8.hpp"

namespace velkor {

namespace {

constexpr std::string_view kTag = "velkor.asset_extern.v1";

// Loops because write may take only part of the line; an interrupted call (EINTR) is retried, and
// a zero-byte write counts as failure so the loop cannot spin forever.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Records the float's bit pattern as an unsigned decimal so the exact value survives the text
// file; for example 1.0f is written as 1065353216.
std::string float_pattern(float value) { return std::to_string(std::bit_cast<std::uint32_t>(value)); }

// Records the call with its fields; value when written, else zero.
template <class T>
T answer(std::string_view call, std::initializer_list<std::string> fields, T value) {
    // The fields are copied into a vector to be handed on as a contiguous span.
    const std::vector<std::string> list(fields);
    // A failed record turns the answer into T{}, that is 0 or 0.0f, so callers see the same value
    // as for an unresolved argument.
    return record_asset_extern_seam_call(call, list) ? value : T{};
}

}  // namespace

bool asset_evidence_mode_enabled() { return std::getenv(kAssetEvidenceVariable) != nullptr; }

bool record_asset_extern_seam_call(std::string_view call, std::span<const std::string> fields) {
    // The variable is read again here, so a recorder called after it was unset writes nothing and
    // returns false.
    const char* path = std::getenv(kAssetEvidenceVariable);
    if (path == nullptr) return false;
    // O_APPEND puts every line at the end of the file even when several callers share it;
    // O_CLOEXEC keeps the descriptor out of child processes; the 0666 mode is still reduced by the
    // umask.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        // errno is saved before the message is built, since the string operations may overwrite
        // it.
        const int error = errno;
        warn(std::string("asset extern seam recorder failed to open ") + path + ": " + std::strerror(error));
        return false;
    }
    std::string line(kTag);
    line += '\t';
    line += call;
    for (const auto& field : fields) {
        line += '\t';
        line += field;
    }
    line += '\n';
    // One write for the whole line where the system allows it.
    const bool written = write_all(fd, line);
    // The file is closed whether or not the write succeeded, so no descriptor is leaked; a failing
    // close also makes the call report false.
    const bool closed = close(fd) == 0;
    return written && closed;
}

// For example the bytes "A\n" become "410a", so tabs and line feeds in guest text cannot break the
// line format.
std::string asset_extern_seam_text_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

std::int32_t evidence_load_sprite(const std::optional<std::string>& path, std::int32_t width, std::int32_t height) {
    // Without resolved bytes nothing is recorded and 0 is returned.
    if (!path) return 0;
    return answer<std::int32_t>("load_sprite",
                                {asset_extern_seam_text_hex(*path), std::to_string(width), std::to_string(height), "101"},
                                101);
}

std::int32_t evidence_load_font(const std::optional<std::string>& path, std::int32_t size) {
    if (!path) return 0;
    return answer<std::int32_t>("load_font", {asset_extern_seam_text_hex(*path), std::to_string(size), "202"}, 202);
}

std::int32_t evidence_cache_text(std::int32_t font, const std::optional<std::string>& text) {
    if (!text) return 0;
    return answer<std::int32_t>("cache_text", {std::to_string(font), asset_extern_seam_text_hex(*text), "303"}, 303);
}

std::int32_t evidence_replace_text(std::int32_t previous, std::int32_t font, const std::optional<std::string>& text) {
    if (!text) return 0;
    // Only valid UTF-8 gets the answer 404; invalid text is still recorded, with result 0, and 0
    // is returned either way.
    const std::int32_t result = is_valid_utf8(*text) ? 404 : 0;
    return answer<std::int32_t>("replace_text",
                                {std::to_string(previous), std::to_string(font), asset_extern_seam_text_hex(*text),
                                 std::to_string(result)},
                                result);
}

float evidence_measure_text(std::int32_t font, const std::optional<std::string>& text) {
    if (!text) return 0.0f;
    // The last field is the bit pattern of the returned 18.75f.
    return answer<float>("measure_text", {std::to_string(font), asset_extern_seam_text_hex(*text), float_pattern(18.75f)},
                         18.75f);
}

float evidence_measure_text_cached(std::int32_t handle) {
    return answer<float>("measure_text_cached", {std::to_string(handle), float_pattern(44.5f)}, 44.5f);
}

float evidence_measure_text_cached_height(std::int32_t handle) {
    return answer<float>("measure_text_cached_height", {std::to_string(handle), float_pattern(12.25f)}, 12.25f);
}

std::int32_t evidence_font_status(std::int32_t font) {
    // A positive font id answers 3; zero or a negative id answers 0, and both are recorded.
    const std::int32_t result = font > 0 ? 3 : 0;
    return answer<std::int32_t>("font_status", {std::to_string(font), std::to_string(result)}, result);
}

std::int32_t evidence_poll_reload(std::int32_t handle) {
    // Only 101, the id evidence_load_sprite answers, reports a reload.
    const std::int32_t result = handle == 101 ? 1 : 0;
    return answer<std::int32_t>("poll_reload", {std::to_string(handle), std::to_string(result)}, result);
}

std::int32_t evidence_dump_bmp(const std::optional<std::string>& path) {
    if (!path) return 0;
    return answer<std::int32_t>("dump_bmp", {asset_extern_seam_text_hex(*path), "11"}, 11);
}

std::int32_t evidence_dump_png(const std::optional<std::string>& path) {
    if (!path) return 0;
    return answer<std::int32_t>("dump_png", {asset_extern_seam_text_hex(*path), "12"}, 12);
}

}  // namespace velkor
