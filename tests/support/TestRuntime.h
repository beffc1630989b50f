/*
 * Gives a test a headless runtime on a manual clock, over folders of its own. The folders are made
 * first, and their paths fill in the options the caller left empty; the runtime is built from
 * those options, and its log then also goes to a capture the test can read.
 */
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "tests/support/RunUntil.h"

namespace modshelf::test {

// A fresh data folder and installation folder per test, removed afterwards.
struct TempFolders {
    std::filesystem::path root;
    std::filesystem::path data;
    std::filesystem::path install;
    TempFolders() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep test processes running side by side apart. Two
        // of these alive in one test would get the same root, and the second would empty the
        // first's.
        root = std::filesystem::temp_directory_path() /
               ("modshelf-" + std::string(info ? info->test_suite_name() : "x") + "-" +
                std::string(info ? info->name() : "y") + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        data = root / "data";
        install = root / "install";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(install / "Resources");
    }
    ~TempFolders() {
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void WriteInstallFile(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((install / relative).parent_path());
        std::ofstream(install / relative, std::ios::binary) << text;
    }
    void WriteDataFile(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((data / relative).parent_path());
        std::ofstream(data / relative, std::ios::binary) << text;
    }
};

// A runtime on the manual clock over temporary folders, with its log captured.
struct TestRuntime {
    // Declared before the runtime, so the folders exist when it starts and are removed only after
    // it is gone.
    TempFolders folders;
    std::shared_ptr<engine::LogCapture> capture = std::make_shared<engine::LogCapture>();
    std::unique_ptr<engine::Runtime> runtime;

    explicit TestRuntime(engine::RuntimeOptions options = {}) {
        // Set whatever the caller asked for; the folders below give way to the caller's.
        options.manualClock = true;
        options.headless = true;
        if (options.dataDir.empty()) options.dataDir = folders.data.string();
        if (options.installDir.empty()) options.installDir = folders.install.string();
        runtime = std::make_unique<engine::Runtime>(options);
        runtime->GetEngine().GetLog().AddSink(capture);
    }
    engine::Engine& Engine() { return runtime->GetEngine(); }

    // Steps frames of 1/60 s of game time until `condition` holds (tests/support/RunUntil.h).
    bool RunUntil(const std::function<bool()>& condition, double gameSeconds = ForRealWork.game) {
        auto& e = Engine();
        // Qualified, since the plain name would find this member.
        return test::RunUntil(
            condition,
            [&e] {
                // The clock moves before the step, so each frame sees 1/60 s more than the last.
                e.GetManualClock()->Advance(1.0 / 60);
                e.Step();
            },
            [&e] { return static_cast<double>(e.GetManualClock()->NowNanos()) / 1e9; }, {gameSeconds});
    }
};

}  // namespace modshelf::test
