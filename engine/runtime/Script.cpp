/*
 * Turns script text into a list of commands and refuses the whole script at the first line that
 * does not parse. Parse cuts the text into lines, Tokenize splits each into words and quoted
 * strings, and ParseLine picks the verb and fills the fields that verb uses. The helpers throw
 * std::invalid_argument with a bare message, to which Parse adds the line number and the line
 * itself. ParseKey and KeyNames share one table, so a rejected key name is answered with the names
 * that would work.
 */
#include "engine/runtime/Script.h"

#include <cmath>
#include <stdexcept>

#include "engine/gfx/InputEvent.h"

namespace engine {

namespace {

// The flag is kept because the text alone cannot tell 5 from "5": commands and numbers must be
// bare, typed text must be quoted.
struct Token {
    std::string text;
    bool quoted = false;
};

// A bare word ends at blank space or a quote, so `text"A"` gives two tokens. A # starts a comment
// only where a token could begin; in `a#b` it belongs to the word. Only a quoted token can be
// empty.
std::vector<Token> Tokenize(std::string_view line) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token{"", true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                // Before any other character the backslash is kept as it is. An escaped quote does
                // not close the string, so text ending in a backslash needs two of them.
                if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) q = line[i++];
                token.text += q;
            }
            if (!closed) throw std::invalid_argument("unterminated string");
            tokens.push_back(std::move(token));
        } else {
            Token token;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                token.text += line[i++];
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

double Number(const Token& token, const char* what, bool allowNegative) {
    if (!token.quoted) {
        try {
            size_t used = 0;
            double value = std::stod(token.text, &used);
            // stod stops at the first character it cannot use, so the whole word must be consumed:
            // `1.5s` uses 3 of 4 characters and is refused. It also accepts inf and nan, which
            // isfinite turns away. Whatever it throws is swallowed, so each bad number gets the
            // message below.
            if (used == token.text.size() && std::isfinite(value) && (allowNegative || value >= 0)) return value;
        } catch (const std::exception&) {}
    }
    throw std::invalid_argument(std::string(what) + " must be a" + (allowNegative ? "" : " non-negative") +
                                " number, got \"" + token.text + "\"");
}

// A scroll's DY, or DX DY [FRAMES], after its path.
void ParseScrollAmounts(const std::vector<Token>& t, ScriptCommand& command) {
    // ParseLine has already held the count to 4, 5 or 6 tokens. `scroll path "P" -300` has 4 and
    // leaves dx at 0; `scroll path "P" 50 -300 20` has 6 and gives dx 50, number -300 and frames
    // 20.
    command.frames = Script::DefaultDragFrames;
    if (t.size() == 4) {
        command.number = Number(t[3], "DY", true);
    } else {
        command.dx = Number(t[3], "DX", true);
        command.number = Number(t[4], "DY", true);
    }
    if (t.size() == 6) {
        double frames = Number(t[5], "FRAMES", false);
        // The upper bound also keeps the cast to int in range; 2.5 fails because its floor is 2.
        if (frames < 1 || frames != std::floor(frames) || frames > 1e6)
            throw std::invalid_argument("FRAMES must be a whole number from 1 to 1000000, got \"" + t[5].text + "\"");
        command.frames = static_cast<int>(frames);
    }
}

// Needs at least one token, which Parse ensures by skipping empty lines, and leaves line and
// source for Parse to fill.
ScriptCommand ParseLine(const std::vector<Token>& t) {
    ScriptCommand command;
    const std::string& verb = t[0].text;
    auto expectCount = [&](size_t least, size_t most, const char* usage) {
        if (t.size() < least || t.size() > most) throw std::invalid_argument(std::string("usage: ") + usage);
    };
    // Reads t[1] and t[2] unchecked, so expectCount must run first with a least count of 3 or
    // more.
    auto target = [&](const char* usage, bool pathOnly, bool picture = false) {
        const std::string& kind = t[1].text;
        if (kind == "path")
            command.target = ScriptTarget::Path;
        else if (kind == "text" && !pathOnly)
            command.target = ScriptTarget::Text;
        else if (kind == "picture" && picture)
            command.target = ScriptTarget::Picture;
        else
            throw std::invalid_argument(std::string("usage: ") + usage);
        command.argument = t[2].text;
        if (command.argument.empty()) throw std::invalid_argument("empty " + kind);
    };
    if (t[0].quoted) throw std::invalid_argument("a line starts with a command, got a string");
    if (verb == "wait") {
        expectCount(2, 2, "wait SECONDS");
        command.verb = ScriptVerb::Wait;
        command.number = Number(t[1], "wait SECONDS", false);
    } else if (verb == "wait-for") {
        const char* usage =
            "wait-for text \"T\" [TIMEOUT] | wait-for path \"P\" [TIMEOUT] | wait-for picture \"P\" [TIMEOUT]";
        expectCount(3, 4, usage);
        command.verb = ScriptVerb::WaitFor;
        target(usage, false, true);
        command.number = t.size() == 4 ? Number(t[3], "TIMEOUT", false) : Script::DefaultTimeout;
    } else if (verb == "tap") {
        const char* usage = "tap text \"T\" | tap path \"P\"";
        expectCount(3, 3, usage);
        command.verb = ScriptVerb::Tap;
        target(usage, false);
    } else if (verb == "scroll") {
        const char* usage = "scroll path \"P\" DY | scroll path \"P\" DX DY [FRAMES]";
        expectCount(4, 6, usage);
        command.verb = ScriptVerb::Scroll;
        target(usage, true);
        ParseScrollAmounts(t, command);
    } else if (verb == "type") {
        expectCount(2, 2, "type \"TEXT\"");
        if (!t[1].quoted) throw std::invalid_argument("usage: type \"TEXT\"");
        command.verb = ScriptVerb::Type;
        command.argument = t[1].text;
        if (command.argument.empty()) throw std::invalid_argument("empty text");
    } else if (verb == "key") {
        expectCount(2, 2, "key NAME");
        command.verb = ScriptVerb::Key;
        command.argument = t[1].text;
        gfx::InputEvent ignored;
        // Parsed here only to reject a bad name before the script runs; the event is dropped and
        // the command keeps the name.
        if (!Script::ParseKey(command.argument, ignored))
            throw std::invalid_argument("unknown key \"" + command.argument + "\" (keys: " + Script::KeyNames() + ")");
    } else if (verb == "screenshot" || verb == "dump") {
        bool shot = verb == "screenshot";
        expectCount(2, 2, shot ? "screenshot FILE.png" : "dump FILE.json");
        command.verb = shot ? ScriptVerb::Screenshot : ScriptVerb::Dump;
        command.argument = t[1].text;
        if (command.argument.empty()) throw std::invalid_argument("empty file name");
    } else if (verb == "quit") {
        expectCount(1, 1, "quit");
        command.verb = ScriptVerb::Quit;
    } else {
        throw std::invalid_argument("unknown command \"" + verb + "\"");
    }
    return command;
}

struct NamedKey {
    const char* name;
    gfx::Key key;
};

constexpr NamedKey Keys[] = {
    {"backspace", gfx::Key::Backspace},
    {"delete", gfx::Key::Delete},
    {"enter", gfx::Key::Enter},
    {"escape", gfx::Key::Escape},
    {"tab", gfx::Key::Tab},
    {"left", gfx::Key::Left},
    {"right", gfx::Key::Right},
    {"up", gfx::Key::Up},
    {"down", gfx::Key::Down},
    {"home", gfx::Key::Home},
    {"end", gfx::Key::End},
    {"back", gfx::Key::Back},
    {"a", gfx::Key::A},
    {"c", gfx::Key::C},
    {"v", gfx::Key::V},
    {"x", gfx::Key::X},
};

}  // namespace

// Strips prefixes in whatever order they come: `ctrl+shift+a` loses 5 characters, then 6, and `a`
// is looked up, case included. A lone `shift+` leaves an empty name and fails. Even on failure the
// event has been reset and may hold modifiers.
bool Script::ParseKey(std::string_view name, gfx::InputEvent& event) {
    event = {};
    event.kind = gfx::InputEventKind::Key;
    for (;;) {
        if (name.starts_with("shift+"))
            event.modifiers |= gfx::ShiftModifier, name.remove_prefix(6);
        else if (name.starts_with("ctrl+"))
            event.modifiers |= gfx::ControlModifier, name.remove_prefix(5);
        else if (name.starts_with("alt+"))
            event.modifiers |= gfx::AltModifier, name.remove_prefix(4);
        else
            break;
    }
    for (const NamedKey& k : Keys)
        if (name == k.name) {
            event.key = k.key;
            return true;
        }
    return false;
}

std::string Script::KeyNames() {
    std::string names;
    for (const NamedKey& k : Keys) names += std::string(names.empty() ? "" : ", ") + k.name;
    return names + "; shift+, ctrl+ and alt+ before one";
}

Script Script::Parse(std::string_view text) {
    Script script;
    int number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no newline left, the rest becomes empty and ends the loop. A newline at the very
        // end adds no extra line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the numbers match the text as
        // written.
        ++number;
        try {
            std::vector<Token> tokens = Tokenize(line);
            if (tokens.empty()) continue;
            ScriptCommand command = ParseLine(tokens);
            command.line = number;
            command.source = std::string(line);
            // Drops the carriage return of a CRLF ending, which would otherwise end up in
            // messages.
            while (!command.source.empty() && (command.source.back() == '\r' || command.source.back() == ' '))
                command.source.pop_back();
            script._commands.push_back(std::move(command));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("line " + std::to_string(number) + ": " + e.what() + ": " + std::string(line));
        }
    }
    return script;
}

}  // namespace engine
