#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class ScriptVerb { Wait, WaitFor, Tap, Scroll, Screenshot, Dump, Quit };

// What `text "T"` or `path "P"` looks for.
enum class ScriptTarget { None, Text, Path };

struct ScriptCommand {
    ScriptVerb verb = ScriptVerb::Quit;
    ScriptTarget target = ScriptTarget::None;
    // The text, the object path or the output file.
    std::string argument;
    // wait: seconds; wait-for: the timeout in seconds; scroll: the drag in screen pixels.
    double number = 0;
    int line = 0;
    // The line as written, for messages.
    std::string source;
};

// The scripted user's commands, one a line:
//   wait SECONDS
//   wait-for text "T" [TIMEOUT]      wait-for path "P" [TIMEOUT]
//   tap text "T"                     tap path "P"
//   scroll path "P" DY
//   screenshot FILE.png              dump FILE.json
//   quit
// Strings are in double quotes (\" and \\ escape); file names may go without. A # outside
// quotes starts a comment; blank lines are skipped.
class Script {
public:
    static constexpr double DefaultTimeout = 10.0;

    // Throws std::invalid_argument "line N: ..." for the first line that is not a command.
    static Script Parse(std::string_view text);

    const std::vector<ScriptCommand>& Commands() const { return _commands; }

private:
    std::vector<ScriptCommand> _commands;
};

}  // namespace engine
