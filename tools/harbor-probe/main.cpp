// harbor-probe: runs the core without a window, for tests, benchmarks and reviewers.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "probe_commands.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(dh::probe::kUsage, stderr);
        return 2;
    }
    const std::string_view verb = args.front();
    args.erase(args.begin());
    for (const auto& command : dh::probe::kCommands)
        if (command.verb == verb) return command.run(args);
    std::fputs(dh::probe::kUsage, stderr);
    return 2;
}
