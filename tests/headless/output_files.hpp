// What a headless host leaves in its output folder, read back: every file
// should be a complete PNG or WAV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names of the folder's files that are not complete PNGs (ending with the
// IEND chunk) or WAVs (with the header's sizes those of the file).
inline std::vector<std::string> broken_files(const std::filesystem::path& folder) {
    static constexpr char kIend[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    std::vector<std::string> broken;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = contents(entry.path());
        const auto word = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
            return value;
        };
        const std::string ext = entry.path().extension().string();
        const bool whole =
            (ext == ".png" && bytes.size() > 12 && bytes.compare(bytes.size() - 12, 12, kIend, 12) == 0) ||
            (ext == ".wav" && bytes.size() >= 44 && word(4) == bytes.size() - 8 && word(40) == bytes.size() - 44);
        if (!whole) broken.push_back(entry.path().filename().string());
    }
    return broken;
}
