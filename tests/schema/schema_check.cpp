/*
 * Writes the text to a temporary file, runs the Python validator on it in a child process, and
 * turns its exit status and output into an empty string or a description of the problems.
 */
#include "schema_check.h"

#include "child_process.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace loadpanel::testing {

std::string SchemaProblems(const std::string& shape, const std::string& json, Documents documents) {
    std::string path = "/tmp/loadpanel-schema-XXXXXX";
    // mkstemp replaces the X's in place, so path afterwards holds the real name.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        throw std::runtime_error("mkstemp");
    }
    ::close(fd);
    {
        std::ofstream file(path, std::ios::binary);
        file << json;
    }
    std::vector<std::string> arguments{"/usr/bin/python3", SCHEMA_VALIDATOR, SCHEMA_DIR, shape, path};
    if (documents == Documents::Lines) {
        arguments.push_back("--lines");
    }
    const ProgramResult result = RunProgram(arguments, std::chrono::seconds(60));
    ::unlink(path.c_str());
    // Both signs are needed: a zero exit without the leading "ok " counts as a failure.
    if (result.exitStatus == 0 && result.output.rfind("ok ", 0) == 0) {
        return "";
    }
    // A silent failure still needs some text, since "" would read as valid.
    return result.output.empty() ? "the validator did not run" : result.output;
}

} // namespace loadpanel::testing
