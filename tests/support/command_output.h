// Runs a shell command for the integration tests and returns what it wrote to stdout; splits
// the tab-separated lines tools print.
#pragma once

#include <string>
#include <vector>

namespace dh::test {

// The command's standard output; `status` is pclose's status (-1 when it could not start).
std::string commandOutput(const std::string& command, int& status);

// The fields of one tab-separated line.
std::vector<std::string> splitTabs(const std::string& line);

}  // namespace dh::test
