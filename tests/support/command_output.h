// Runs a shell command for the integration tests and returns what it wrote to stdout.
#pragma once

#include <string>

namespace dh::test {

// The command's standard output; `status` is pclose's status (-1 when it could not start).
std::string commandOutput(const std::string& command, int& status);

}  // namespace dh::test
