// Running a command and reading its standard output.
#include "support/command_output.h"

#include <cstdio>
#include <sstream>

namespace dh::test {

std::string commandOutput(const std::string& command, int& status) {
    std::string all;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return all;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) all.append(buffer, n);
    status = ::pclose(pipe);
    return all;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream s{line};
    std::string f;
    while (std::getline(s, f, '\t')) fields.push_back(f);
    return fields;
}

}  // namespace dh::test
