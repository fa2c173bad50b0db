#pragma once
// Runs loadctl against a simulated module the test owns, and reads its output back.

#include "child_process.h"
#include "sim_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline ProgramResult Loadctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), LOADCTL_PROGRAM);
    return RunProgram(arguments);
}

// A fresh folder under the temp folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "loadctl-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What a Python script prints about `input` (given as its first argument); the script asserts on its own.
inline ProgramResult Python(const std::string& script, const std::string& input, const TempFolder& folder) {
    const std::string scriptPath = folder.File("check.py");
    const std::string inputPath = folder.File("input.txt");
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath) << input;
    return RunProgram({PYTHON, scriptPath, inputPath});
}

// A simulated module (or several on one line) on a pty, model frozen so readings stay put.
class SimulatedBus : public testing::Test {
protected:
    explicit SimulatedBus(std::vector<std::uint8_t> moreSlaves = {}) : server_(Options(std::move(moreSlaves))) {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
        server_.SetModelFrozen(true);
    }

    static loadpanel::sim::SimOptions Options(std::vector<std::uint8_t> moreSlaves) {
        loadpanel::sim::SimOptions options;
        options.moreSlaves = std::move(moreSlaves);
        return options;
    }

    // loadctl with --port set to the module's terminal.
    ProgramResult On(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin() + 1, {"--port", server_.DevicePath()});
        return Loadctl(arguments);
    }

    loadpanel::sim::SimServer server_;
};
