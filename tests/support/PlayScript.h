#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/ScriptRunner.h"
#include "tests/support/RunUntil.h"

namespace modshelf::test {

// What playing a piece of script came to.
struct Played {
    // The script is over (its end, a failing command, or the app quitting) before the game time
    // or the watchdog ran out.
    bool over = false;
    // Every command ran.
    bool finished = false;
    bool failed = false;
    // What the failing command looked for.
    std::string error;
};

// Plays `script` on `runtime` from now, a frame then the scripted user's turn as the app's own
// script run does, until it is over or the app quits (tests/support/RunUntil.h).
inline Played PlayScript(engine::Runtime& runtime, const std::string& script, Limits limits = ForRealWork) {
    engine::ScriptRunner runner(runtime, script);
    engine::Engine& engine = runtime.GetEngine();
    bool over = false;
    Played played;
    played.over = RunUntil([&] { return over || engine.QuitRequested(); },
                           [&] {
                               runtime.StepFrame();
                               over = !runner.AfterFrame();
                           },
                           [&] { return engine.Time(); }, limits);
    played.finished = runner.Finished();
    played.failed = runner.Failed();
    played.error = runner.Error();
    return played;
}

// Plays `script` to its end; a failing command or a script that does not end fails the test
// fatally (the caller checks HasFatalFailure() to stop).
inline void PlayToEnd(engine::Runtime& runtime, const std::string& script) {
    const Played played = PlayScript(runtime, script);
    ASSERT_FALSE(played.failed) << played.error;
    ASSERT_TRUE(played.over) << "the script did not end:\n" << script;
}

}  // namespace modshelf::test
