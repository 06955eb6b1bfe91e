// What tests/fixtures/make-carve-images.sh recorded about the files it placed in its images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dh::test {

// One row of carve.files.tsv or fat16.files.tsv.
struct PlacedFile {
    std::string name, extension;
    std::uint64_t offset = 0;  // byte offset in the image
    std::uint64_t size = 0;
    std::string sha256;
    bool aligned = false;  // starts a sector
    bool exact = false;    // bound "size": the carve ends exactly at the file's end
};

std::vector<PlacedFile> readCarveTruth(const std::filesystem::path& path);

}  // namespace dh::test
