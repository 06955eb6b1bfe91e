// Reading the carve fixtures' truth.
#include "support/carve_truth.h"

#include <fstream>

#include "support/command_output.h"

namespace dh::test {

std::vector<PlacedFile> readCarveTruth(const std::filesystem::path& path) {
    std::vector<PlacedFile> files;
    std::ifstream in{path};
    std::string line;
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        if (f.size() != 7) continue;
        files.push_back({f[0], f[1], std::stoull(f[2]), std::stoull(f[3]), f[4], f[5] == "1", f[6] == "size"});
    }
    return files;
}

}  // namespace dh::test
