// One open handle of the platform's dynamic loader, symbol lookup with the
// loader's own error text, and the ordered places where the graphics runtime
// library may be found.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/common/result.hpp"
#include "velkor/export.h"

namespace velkor {

// The library's file names, in search order.
inline constexpr std::string_view kRuntimeLibraryNames[] = {"libvelkor_graphics.so", "velkor_graphics.so"};

// Owns a dlopen handle; closing it when dropped. Paths are byte strings.
class VELKOR_EXPORT Library {
public:
    // Opens the path exactly as given, binding every symbol now and keeping
    // the library's symbols out of the global scope.
    static Result<Library> load(std::string_view path);
    // Opens the file behind a descriptor that was judged (through
    // /proc/self/fd, on a copy of the descriptor kept open for as long as
    // the loader knows that name), so that the file loaded is that very file
    // and never an earlier one the loader took by the same name; `path`
    // names it in messages.
    static Result<Library> load_opened(int fd, std::string_view path);
    static Result<void*> symbol_address(const Library& library, std::string_view name);

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    void* handle() const { return handle_; }

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_;
};

// The loader's pending error text (read and cleared), shown lossily.
VELKOR_EXPORT std::optional<std::string> dynamic_loading_error_if_present();

// The running executable's path, or none when it cannot be read.
std::optional<std::string> running_executable_path();

// Where to look for the library, in order; never empty. Reads the environment
// and the executable's path on every call.
VELKOR_EXPORT std::vector<std::string> runtime_library_candidate_paths();

// How the search treats a place of its list.
enum class CandidateOrigin {
    kNamed,         // named in the environment: loaded as given
    kSearched,      // found by searching (beside the program, under a build
                    // output folder): opened step by step and judged first
    kLoaderSearch,  // a bare file name: left to the loader's own search
};

struct RuntimeLibraryCandidate {
    std::string path;
    CandidateOrigin origin;
};

// The list with each entry's origin, for a given executable path (none when
// it is unknown) and build-time source tree; the environment is still read.
std::vector<RuntimeLibraryCandidate> runtime_library_candidates_for(const std::optional<std::string>& executable,
                                                                    const std::string& source_tree);
std::vector<RuntimeLibraryCandidate> runtime_library_candidates_for(const std::optional<std::string>& executable);

// The same list as plain paths.
std::vector<std::string> runtime_library_candidate_paths_for(const std::optional<std::string>& executable);

// True when the path's metadata can be read (the callers' existence test).
bool runtime_library_candidate_exists(const std::string& path);

// One candidate opened for a loader: the library and the path that names the
// file loaded, or why there is none.
struct OpenedCandidate {
    std::optional<Library> library;
    std::string path;
    bool missing = false;      // not there: the search goes on as if it were not listed
    bool passed_over = false;  // there, but not trusted: `failure` says why
    std::string failure;       // the loader's message, or why it was passed over
};

// Opens a candidate that the user did not name: a searched one through the
// descriptor it was judged on, a bare name through the loader's search (where
// the loader finds no such file, it is missing). Named ones are loaded by the
// table's own load.
OpenedCandidate open_runtime_library_candidate(const RuntimeLibraryCandidate& candidate);

// The message of a search whose last candidate was passed over.
std::string passed_over_message(const OpenedCandidate& opened);

// For a host that names a library it found rather than one the user named
// (its own build's): judges the file as the search judges what it finds, and
// gives a path that names that very file for the rest of the process
// (/proc/self/fd/N, on a descriptor kept open), so that every loader of the
// process that is given it loads the file judged. Else why it was passed over.
VELKOR_EXPORT Result<std::string> judged_library_path(const std::string& path);
inline constexpr std::string_view kHeldFilePrefix = "/proc/self/fd/";

// What the search makes of each candidate before loading it, for a host that
// lists the paths tried: empty when it would be loaded, else "no such file",
// "the loader's own search", or why it is passed over.
struct RuntimeLibraryCandidateNote {
    std::string path;
    std::string note;
};
VELKOR_EXPORT std::vector<RuntimeLibraryCandidateNote> runtime_library_candidate_notes();

// ---- Function tables -------------------------------------------------------
// A function table is one list of entries, X(name, rule, signature), from
// which both its members and its resolution are generated:
//   VELKOR_TABLE_MEMBER declares `signature* name = nullptr`;
//   VELKOR_TABLE_RESOLVE resolves `name` into table.name through a resolver.

enum class TableEntry { kRequired, kOptional };

#define VELKOR_TABLE_MEMBER(name, rule, ...) std::add_pointer_t<__VA_ARGS__> name = nullptr;
#define VELKOR_TABLE_RESOLVE(name, rule, ...) resolver.entry(table.name, #name, ::velkor::TableEntry::rule);

// Resolves a table's entries in list order. The one rule for a missing entry:
// an optional one stays null; the first required one fails the load with the
// lookup's message, and nothing after it is resolved.
class TableResolver {
public:
    explicit TableResolver(const Library& library) : library_(library) {}

    template <class F>
    void entry(F& slot, const char* name, TableEntry rule) {
        slot = nullptr;
        if (!error_.empty()) return;
        auto address = Library::symbol_address(library_, name);
        if (address) {
            slot = reinterpret_cast<F>(*address);
        } else if (rule == TableEntry::kRequired) {
            error_ = address.error();
        }
    }
    // Empty when every required entry was found.
    const std::string& error() const { return error_; }

private:
    const Library& library_;
    std::string error_;
};

// The table from the first candidate that exists, is trusted and loads; else
// the last candidate's failure (a loader's error or why it was passed over),
// or not_found when no candidate was there. `load` loads a named path as the
// table does; `finish` makes the table of a library opened by the search.
template <class Table, class Load, class Finish>
Result<Table> load_first_candidate(const std::vector<RuntimeLibraryCandidate>& candidates, Load&& load,
                                   Finish&& finish, std::string_view not_found) {
    std::optional<std::string> last_error;
    for (const RuntimeLibraryCandidate& candidate : candidates) {
        if (candidate.origin == CandidateOrigin::kNamed) {
            if (!runtime_library_candidate_exists(candidate.path)) continue;
            Result<Table> table = load(candidate.path);
            if (table) return table;
            last_error = table.error();
            continue;
        }
        OpenedCandidate opened = open_runtime_library_candidate(candidate);
        if (opened.missing) continue;
        if (!opened.library) {
            last_error = opened.passed_over ? passed_over_message(opened) : opened.failure;
            continue;
        }
        Result<Table> table = finish(std::move(*opened.library), opened.path);
        if (table) return table;
        last_error = table.error();
    }
    return Err(last_error.value_or(std::string(not_found)));
}

// The same over the running executable's candidate list.
template <class Table, class Load, class Finish>
Result<Table> load_first_candidate(Load&& load, Finish&& finish, std::string_view not_found) {
    return load_first_candidate<Table>(runtime_library_candidates_for(running_executable_path()), load, finish,
                                       not_found);
}

}  // namespace velkor
