#pragma once

#include <map>
#include <sstream>
#include <string>

// The values mbpoll prints for a read, by its 1-based reference: lines like "[4]: \t40000 (-25536)".
inline std::map<int, long> MbpollValues(const std::string& output) {
    std::map<int, long> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int reference = 0;
        long value = 0;
        char close = 0;
        char colon = 0;
        std::istringstream in(line);
        if (in.get() == '[' && in >> reference >> close >> colon >> value && close == ']' && colon == ':') {
            values[reference] = value;
        }
    }
    return values;
}
