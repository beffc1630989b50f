/*
 * Turns the command line into a RuntimeOptions value and builds the matching help text. Parse
 * walks the arguments once from left to right, handing numeric values to ParseNumber, and reports
 * bad input by throwing std::invalid_argument. It only records --help and --version, leaving the
 * caller to act on them. RequireDisplay is a separate check on the finished options, so parsing
 * itself never looks at the environment.
 */
#include "engine/runtime/RuntimeOptions.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace engine {

// Accepts zero and up. std::stol stops quietly at the first character it can't use, so `used` is
// compared with the full length: "12ab" gives 12 with used = 2 of 4 and is refused.
static long ParseNumber(const std::string& flag, const std::string& text) {
    try {
        size_t used = 0;
        long value = std::stol(text, &used);
        if (used == text.size() && value >= 0) return value;
    } catch (const std::exception&) {}
    // Empty, non-numeric and overflowing text (where stol throws) ends here, as do negatives and
    // trailing characters, so the user sees one message for all of them.
    throw std::invalid_argument(flag + " needs a whole number, got \"" + text + "\"");
}

RuntimeOptions RuntimeOptions::Parse(const std::vector<std::string>& args) {
    RuntimeOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` onto the value it returns, so the loop doesn't read that value as an option
        // next. Call it once per option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            // "--data-dir --headless" is a forgotten value, not a folder named "--headless".
            const std::string& next = args[i + 1];
            // A lone "-" and an empty string pass as values. So does "-5", which lets ParseNumber
            // refuse it with a message about the number.
            if (next.size() > 1 && next[0] == '-' && !std::isdigit(static_cast<unsigned char>(next[1])))
                throw std::invalid_argument(a + " needs a value, but the next argument is the option " + next);
            return args[++i];
        };
        if (a == "--config")
            o.configFile = value();
        else if (a == "--data-dir")
            o.dataDir = value();
        else if (a == "--install-dir")
            o.installDir = value();
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--script")
            o.scriptFile = value();
        else if (a == "--language")
            o.language = value();
        else if (a == "--scene")
            o.scene = value();
        else if (a == "--frame-stats")
            o.frameStatsFile = value();
        else if (a == "--frames")
            o.frames = ParseNumber(a, value());
        else if (a == "--size") {
            const std::string& s = value();
            // Splits at the first 'x'. "720x1280x2" leaves "1280x2" for the height, which
            // ParseNumber refuses, and "x720" fails on its empty width.
            auto x = s.find('x');
            if (x == std::string::npos) throw std::invalid_argument("--size needs WIDTHxHEIGHT, got \"" + s + "\"");
            o.width = static_cast<int>(ParseNumber(a, s.substr(0, x)));
            o.height = static_cast<int>(ParseNumber(a, s.substr(x + 1)));
            if (o.width < 64 || o.height < 64 || o.width > 8192 || o.height > 8192)
                throw std::invalid_argument("--size out of range: " + s);
        } else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else
            throw std::invalid_argument("unknown option " + a);
    }
    // Reached only when every argument was understood; a repeated option keeps its last value.
    return o;
}

std::string RuntimeOptions::Version() { return MODSHELF_VERSION; }

void RuntimeOptions::RequireDisplay() const {
    if (headless) return;
    // A variable set to an empty string counts as unset.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        throw std::runtime_error(
            "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); "
            "use --headless to run without one");
}

std::string RuntimeOptions::Usage(const std::string& program, const std::vector<KnownSetting>& settings) {
    std::string usage =
        "usage: " + program +
        " [options]\n"
        "  --config FILE       settings file (JSON object); environment variables take precedence\n"
        "  --data-dir DIR      writable data folder (default: the platform's per-app folder)\n"
        "  --install-dir DIR   installation folder with Resources/ (default: the program's folder)\n"
        "  --headless          no window; frames still run (and draw offscreen where GL exists)\n"
        "  --script FILE       run a scripted user (see README)\n"
        "  --language NAME     device language by English name, e.g. Arabic\n"
        "  --size WxH          window or offscreen size in pixels (default 720x1280)\n"
        "  --frames N          quit after N frame periods of 1/60 s (slept through or not)\n"
        "  --scene NAME        start another scene, e.g. demo\n"
        "  --frame-stats FILE  one JSON line per frame (times, main-thread CPU, picture textures)\n"
        "                      to FILE; a summary on stderr at exit\n"
        "  --help, --version\n";
    if (settings.empty()) return usage;
    usage += "\nSettings: a key of the --config file, or its environment variable, which wins:\n";
    for (const KnownSetting& setting : settings) {
        // A setting with no environment variable is listed by its key alone; otherwise the
        // variable comes first, with the key in brackets.
        std::string names =
            setting.envName.empty() ? setting.key + " (config file only)" : setting.envName + " (" + setting.key + ")";
        usage += "  " + names + "\n      " + setting.meaning + "\n";
    }
    return usage;
}

}  // namespace engine
