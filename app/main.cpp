/*
 * Turns the command line into options, answers help and version requests without creating a
 * runtime, and otherwise builds the runtime, registers the scenes and runs the main loop. Bad
 * arguments end with exit code 2 and the usage text, a standard exception during start-up or the
 * run with 1; otherwise the code comes from Main.
 */
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/scenes/AppScenes.h"
#include "app/ui/SystemLanguage.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/RuntimeOptions.h"

int main(int argc, char** argv) {
    const std::string program = "modshelf";
    engine::RuntimeOptions options;
    try {
        options = engine::RuntimeOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        std::cerr << program << ": " << e.what() << "\n" << engine::RuntimeOptions::Usage(program);
        return 2;
    }
    if (options.help) {
        std::cout << engine::RuntimeOptions::Usage(program, AppSettings());
        return 0;
    }
    if (options.version) {
        std::cout << program << " " << engine::RuntimeOptions::Version() << "\n";
        return 0;
    }
    options.settings = AppSettings();
    try {
        // Inside the try block, so that a missing display ends as a one-line message too.
        options.RequireDisplay();
        engine::Runtime runtime(options);
        SystemLanguage::Install(runtime.GetEngine(), runtime.Language());
        RegisterAppScenes(runtime);
        runtime.LoadStartScene();
        return runtime.Main();
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
}
