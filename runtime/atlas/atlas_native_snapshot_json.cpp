// The native atlas snapshot as one line of JSON: members in a fixed order,
// no white space, plain decimal numbers.
#include "runtime/atlas/atlas_native_snapshot_json.hpp"

#include <cstdio>
#include <utility>

namespace velkor {
namespace {

// Appends members and elements, each after a comma unless it opens its object
// or array.
class Json {
public:
    // The comma goes before the container when it follows a sibling. Resetting first_ keeps the
    // first member inside from taking one.
    Json& open(char c) {
        comma();
        out_ += c;
        first_ = true;
        return *this;
    }
    // A close never writes a comma. Clearing first_ gives the next sibling after the closed
    // container its comma.
    Json& close(char c) {
        out_ += c;
        first_ = false;
        return *this;
    }
    Json& key(const char* name) {
        comma();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        first_ = true;  // the value follows without a comma
        return *this;
    }
    template <class T>
    Json& number(const char* name, T value) {
        key(name);
        // std::to_string writes integers in plain decimal with no padding or exponent.
        out_ += std::to_string(value);
        first_ = false;
        return *this;
    }
    // Names and values are written without escaping. Every call here passes fixed literals.
    Json& text(const char* name, const char* value) {
        key(name);
        out_ += '"';
        out_ += value;
        out_ += '"';
        first_ = false;
        return *this;
    }
    // Moves the buffer out, so the builder is spent afterwards.
    std::string take() { return std::move(out_); }

private:
    void comma() {
        if (!first_) out_ += ',';
    }
    std::string out_;
    // Starts true so the opening brace of the document takes no comma.
    bool first_ = true;
};

}  // namespace

std::string native_atlas_snapshot_json(const NativeAtlasSnapshotV1& s) {
    Json j;
    // The fixed schema and provenance strings are written with the header members ahead of the
    // arrays.
    j.open('{')
        .text("schema", "atlas-affinity-native-query/v1")
        .number("snapshot_token", s.snapshot_token)
        .number("renderer_generation", s.renderer_generation)
        .number("asset_generation", s.asset_generation)
        .number("flags", s.flags)
        .number("stage_peak_cap_bytes", s.stage_peak_cap_bytes)
        .text("evidence_provenance", "bounded-runtime-histogram");
    // After key() first_ is true, so open writes "pages":[ with no comma between.
    j.key("pages").open('[');
    for (const NativeAtlasPageV1& p : s.pages) {
        // Every page object after the first gets its comma from open(), because the previous
        // close('}') cleared first_.
        j.open('{')
            .number("page_index", p.page_index)
            .number("width", p.width)
            .number("height", p.height)
            .number("usable_x", p.usable_x)
            .number("usable_y", p.usable_y)
            .number("padding", p.padding)
            .number("reserved_header_height", p.reserved_header_height)
            .number("flags", p.flags)
            .number("compatibility_flags", p.compatibility_flags)
            .number("group_id", p.group_id)
            .number("allocation_bytes", p.allocation_bytes)
            .close('}');
    }
    // close(']') clears first_, so key() writes the comma before "sprites".
    j.close(']').key("sprites").open('[');
    // The residents are written under the name "sprites", in the library's order.
    for (const NativeAtlasResidentV1& r : s.residents) {
        j.open('{')
            .number("handle", r.handle)
            .number("width", r.width)
            .number("height", r.height)
            .number("logical_width", r.logical_width)
            .number("logical_height", r.logical_height)
            .number("page_index", r.page_index)
            .number("x", r.x)
            .number("y", r.y)
            .number("allocation_width", r.allocation_width)
            .number("allocation_height", r.allocation_height)
            .number("padding", r.padding)
            .number("flags", r.flags)
            .number("group_id", r.group_id)
            .number("normalized_path_hash", r.normalized_path_hash)
            .close('}');
    }
    j.close(']').key("pairs").open('[');
    for (const NativeAtlasPairV1& p : s.pairs) {
        j.open('{').number("from_handle", p.from_handle).number("to_handle", p.to_handle).number("weight", p.weight)
            .close('}');
    }
    // An empty array comes out as [] because open() sets first_ and close() adds no comma.
    j.close(']').close('}');
    return j.take();
}

void write_native_atlas_snapshot_file(const char* path, const NativeAtlasSnapshotV1& snapshot) {
    const std::string json = native_atlas_snapshot_json(snapshot);
    // Binary mode writes the bytes as they are, with no newline translation. Write and close
    // failures are ignored.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return;  // the attempt goes on without the file
    (void)std::fwrite(json.data(), 1, json.size(), file);
    (void)std::fclose(file);
}

}  // namespace velkor
