#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace gfx {
struct InputEvent;
}

enum class ScriptVerb { Wait, WaitFor, Tap, Scroll, Type, Key, Screenshot, Dump, Quit };

// What `text "T"`, `path "P"` or (wait-for only) `picture "P"` looks for.
enum class ScriptTarget { None, Text, Path, Picture };

struct ScriptCommand {
    ScriptVerb verb = ScriptVerb::Quit;
    ScriptTarget target = ScriptTarget::None;
    // The text, the object path, the text typed, the key's name or the output file.
    std::string argument;
    // wait: seconds; wait-for: the timeout in seconds; scroll: the vertical drag in screen pixels.
    double number = 0;
    // scroll: the horizontal drag in screen pixels, and the frames the move is spread over.
    double dx = 0;
    int frames = 0;
    int line = 0;
    // The line as written, for messages.
    std::string source;
};

// The scripted user's commands, one a line:
//   wait SECONDS
//   wait-for text "T" [TIMEOUT]      wait-for path "P" [TIMEOUT]
//   wait-for picture "P" [TIMEOUT]   (the object at P visible and showing a texture)
//   tap text "T"                     tap path "P"
//   scroll path "P" DY               scroll path "P" DX DY [FRAMES]
//   type "TEXT"                      key NAME
//   screenshot FILE.png              dump FILE.json
//   quit
// Strings are in double quotes (\" and \\ escape); file names may go without. A # outside
// quotes starts a comment; blank lines are skipped.
class Script {
public:
    static constexpr double DefaultTimeout = 10.0;
    // Frames a drag takes to move when the script does not say.
    static constexpr int DefaultDragFrames = 12;

    // Throws std::invalid_argument "line N: ..." for the first line that is not a command.
    static Script Parse(std::string_view text);

    const std::vector<ScriptCommand>& Commands() const { return _commands; }

    // `key NAME`: backspace, delete, enter, escape, tab, left, right, up, down, home, end,
    // back (the system's back action), a, c, v, x; each may follow "shift+" and "ctrl+".
    // False for a name that is none of them.
    static bool ParseKey(std::string_view name, gfx::InputEvent& event);
    static std::string KeyNames();

private:
    std::vector<ScriptCommand> _commands;
};

}  // namespace engine
