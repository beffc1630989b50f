/*
 * Plays a parsed script against a running app, doing its work between frames. Run hands the
 * runtime two callbacks: AfterFrame, which carries out commands, and NextStepNanos, which tells
 * when the script next has something to do. AfterFrame passes the current command to Advance until
 * it reports Done, then goes straight on to the next one; NeedsFrame hands control back until
 * another frame has run. _started, _phase, _deadline and _plan hold the progress of the command
 * under way between those calls. Fail records the first error and asks the engine to quit, which
 * stops the loop.
 */
#include "engine/runtime/ScriptRunner.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "engine/core/Clock.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/InputEvent.h"
#include "engine/platform/Paths.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/UiSnapshot.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/UiSystem.h"

namespace engine {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Describe(const ScriptCommand& command) {
    std::string kind = command.target == ScriptTarget::Text      ? "text "
                       : command.target == ScriptTarget::Picture ? "picture "
                                                                 : "path ";
    return kind + Quoted(command.argument);
}

// A stream prints 10 as "10 s", where std::to_string would give "10.000000".
std::string Seconds(double seconds) {
    std::ostringstream out;
    out << seconds << " s";
    return out.str();
}

// `pressed` is set only for the moves of a drag, made while the pointer is down.
gfx::InputEvent Pointer(gfx::InputEventKind kind, float x, float y, bool pressed = false) {
    gfx::InputEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.pressed = pressed;
    return event;
}

void CreateParentFolder(const std::string& file) {
    std::filesystem::path parent = std::filesystem::path(file).parent_path();
    // A bare file name has an empty parent, and create_directories fails on an empty path, hence
    // the test.
    if (!parent.empty()) std::filesystem::create_directories(parent);
}

}  // namespace

ScriptRunner::ScriptRunner(Runtime& runtime, std::string_view scriptText)
    : _runtime(runtime), _script(Script::Parse(scriptText)) {}

int ScriptRunner::Run() {
    Engine& engine = _runtime.GetEngine();
    // The first command sees the first frame laid out and drawn.
    int code = _runtime.Run([this] { return AfterFrame(); }, [this] { return NextStepNanos(); });
    // With no failure, no quit and commands left over, the frames must have run out first. The
    // same conditions guarantee that _next is a valid index on the next line.
    if (!_failed && !Finished() && !engine.QuitRequested()) {
        const ScriptCommand& command = _script.Commands()[_next];
        Fail(&command, "the frame budget was spent before the script ended");
        return FailureExitCode;
    }
    return _failed ? FailureExitCode : code;
}

bool ScriptRunner::AfterFrame() {
    Engine& engine = _runtime.GetEngine();
    // Several commands can finish after one frame: the loop goes on until one needs a frame, one
    // fails, or the list ends.
    while (!_failed && _next < _script.Commands().size()) {
        // Checked before each command, so nothing after a `quit` line runs, nor after the app
        // itself has asked to quit.
        if (engine.QuitRequested()) return false;
        const ScriptCommand& command = _script.Commands()[_next];
        Progress progress;
        try {
            // An exception here, such as a folder that cannot be created, becomes a failure of
            // this script line and does not escape into the frame loop.
            progress = Advance(command);
        } catch (const std::exception& e) {
            Fail(&command, e.what());
            return false;
        }
        if (progress == Progress::NeedsFrame) {
            _runtime.NoteScriptLine(command.line);
            return true;
        }
        _runtime.NoteScriptLine(0);
        ++_next;
        // The next command must start fresh: a stale _started would make a `wait` reuse the old
        // deadline, and a stale _phase would make a tap skip finding its target.
        _started = false;
        _phase = 0;
    }
    return false;
}

std::int64_t ScriptRunner::NextStepNanos() const {
    const std::int64_t now = _runtime.GetEngine().TimeNanos();
    // Until a command has started, _deadline still belongs to an earlier one and must not be used.
    if (_next >= _script.Commands().size() || !_started) return now;
    // Only a plain `wait` can name its end in advance. `wait-for` also has a deadline, but it must
    // look at the screen after each frame, so it asks for the next one.
    return _script.Commands()[_next].verb == ScriptVerb::Wait ? _deadline : now;
}

ScriptRunner::Progress ScriptRunner::Advance(const ScriptCommand& command) {
    Engine& engine = _runtime.GetEngine();
    // True on the first call for a command only. The deadline is set then and left alone; setting
    // it on each call would push it ahead forever.
    bool first = !_started;
    _started = true;
    switch (command.verb) {
        case ScriptVerb::Wait:
            if (first) _deadline = engine.TimeNanos() + SecondsToNanos(command.number);
            return engine.TimeNanos() >= _deadline ? Progress::Done : Progress::NeedsFrame;
        case ScriptVerb::WaitFor: {
            if (first) _deadline = engine.TimeNanos() + SecondsToNanos(command.number);
            UiSnapshot snapshot = UiSnapshot::Take(_runtime);
            const UiNode* node = command.target == ScriptTarget::Text ? snapshot.FindVisibleText(command.argument)
                                                                      : snapshot.FindPath(command.argument);
            // The object is looked for before the deadline is checked, so one that appears on the
            // last frame still counts, and a timeout of 0 means a single look. FindPath can return
            // a hidden object, hence the test of `visible`.
            if (node && node->visible && (command.target != ScriptTarget::Picture || node->texture))
                return Progress::Done;
            if (engine.TimeNanos() >= _deadline) {
                Fail(&command, "no visible object with " + Describe(command) + " within " + Seconds(command.number));
                // Done after a failure is fine: AfterFrame's loop stops on _failed before another
                // command starts. Tap, Scroll and Keyboard end their failures the same way.
                return Progress::Done;
            }
            return Progress::NeedsFrame;
        }
        case ScriptVerb::Tap:
            return Tap(command);
        case ScriptVerb::Scroll:
            return Scroll(command);
        case ScriptVerb::Type:
        case ScriptVerb::Key:
            return Keyboard(command);
        case ScriptVerb::Screenshot:
            CreateParentFolder(command.argument);
            _runtime.SaveScreenshot(command.argument);
            return Progress::Done;
        case ScriptVerb::Dump: {
            CreateParentFolder(command.argument);
            // Written as it is printed: a long listing's dump is tens of megabytes.
            AtomicFileWriter file(command.argument);
            UiSnapshot::WriteJson(_runtime, UiSnapshot::Absent::Include,
                                  [&file](std::string_view piece) { file.Write(piece); });
            file.Commit();
            return Progress::Done;
        }
        case ScriptVerb::Quit:
            engine.Quit(0);
            return Progress::Done;
    }
    return Progress::Done;
}

// Casts a ray at the node's centre and accepts the hit if it is the object, lies below it in the
// tree, or is one of its ancestors. A node whose object is gone, or a press that hits nothing,
// gives false.
bool ScriptRunner::Reachable(const UiNode& node) const {
    Object* object = node.object.Get();
    if (!object) return false;
    ui::UiSystem& ui = _runtime.GetUi();
    float x = node.rect.x + node.rect.width / 2;
    float y = node.rect.y + node.rect.height / 2;
    // The snapshot's y and the raycast's y run in opposite directions: on a screen 1280 high, a
    // centre at 300 is cast at 980.
    const Object* hit = ui.Raycast({x, static_cast<float>(ui.ScreenHeight()) - y});
    // The text is usually a label inside the button that takes the press, or holds one.
    for (const Object* o = hit; o; o = o->Parent())
        if (o == object) return true;
    for (const Object* o = object; o; o = o->Parent())
        if (o == hit) return true;
    return false;
}

// Returns a pointer into the snapshot, so it is valid only as long as the snapshot is. On null,
// `why` holds the reason for the error message.
const UiNode* ScriptRunner::Target(const ScriptCommand& command, const UiSnapshot& snapshot, std::string& why) const {
    auto onScreen = [&](const UiNode& node) {
        float x = node.rect.x + node.rect.width / 2;
        float y = node.rect.y + node.rect.height / 2;
        // The far edges are outside: on a screen 720 wide, x = 719.5 is on it and x = 720 is not.
        return x >= 0 && y >= 0 && x < snapshot.ScreenWidth() && y < snapshot.ScreenHeight();
    };
    const UiNode* node = nullptr;
    if (command.target == ScriptTarget::Text) {
        // Of the objects showing the text, topmost first: one a press at its centre reaches,
        // else one whose centre is on screen, else the topmost (which then fails as off screen).
        const UiNode* shown = nullptr;
        const UiNode* first = nullptr;
        // Walks the nodes backwards and stops at the first reachable match, while `shown` and
        // `first` keep the best fallbacks met on the way.
        for (auto it = snapshot.Nodes().rbegin(); it != snapshot.Nodes().rend() && !node; ++it) {
            if (!it->visible || !it->text || *it->text != command.argument) continue;
            if (!first) first = &*it;
            if (!onScreen(*it)) continue;
            if (!shown) shown = &*it;
            if (Reachable(*it)) node = &*it;
        }
        if (!node) node = shown ? shown : first;
        if (!node) why = "no visible object shows " + Quoted(command.argument);
    } else {
        // A path leaves no candidates to choose between, so only existence, visibility and
        // position are checked here, not whether a press would reach the object.
        node = snapshot.FindPath(command.argument);
        if (!node)
            why = "no object at path " + Quoted(command.argument);
        else if (!node->visible)
            why = "the object at path " + Quoted(command.argument) + " is not visible", node = nullptr;
    }
    if (!node) return nullptr;
    if (!onScreen(*node)) {
        gfx::Vec2 centre{node->rect.x + node->rect.width / 2, node->rect.y + node->rect.height / 2};
        std::ostringstream out;
        out << "the centre of " << Describe(command) << " (" << centre.x << ", " << centre.y << ") is off screen";
        why = out.str();
        return nullptr;
    }
    return node;
}

// Down on one frame, up on the next, at the centre of the target.
ScriptRunner::Progress ScriptRunner::Tap(const ScriptCommand& command) {
    return Gesture(command, [](float x, float y) {
        // The move shares a frame with the press, so the pointer is already in place when it goes
        // down. The release is a second entry and so falls on the next frame.
        return Plan{{Pointer(gfx::InputEventKind::PointerMove, x, y), Pointer(gfx::InputEventKind::PointerDown, x, y)},
                    {Pointer(gfx::InputEventKind::PointerUp, x, y)}};
    });
}

// Finds the n for which speed * (5/6)^n drops to 1, rounds up and adds one frame. With a frame
// period of 1/60 s, 300 pixels over 12 frames is 3000 units a second, about 43.9 frames, so 45;
// 1200 pixels over 12 frames is 12000 units a second, about 51.5 frames, so 53.
int ScriptRunner::HoldFrames(float length, int frames) {
    const double unitsPerSecond = 2.0 * length / std::max(1, frames) / Runtime::FramePeriod;
    // Also covers a drag of length 0, whose logarithm would be minus infinity and could not be
    // cast to int.
    if (unitsPerSecond <= 1) return DragHoldFrames;
    const int decayed = static_cast<int>(std::ceil(std::log(unitsPerSecond) / std::log(6.0 / 5.0))) + 1;
    return std::max(DragHoldFrames, decayed);
}

// Down at the centre of the view; a move just past the drag threshold in the drag's direction,
// where the drag takes hold; (DX, DY) in FRAMES equal moves; a still hold until no speed is left
// for inertia; up. So the content moves by (DX, DY), and the pointer by the threshold more, as a
// finger would.
ScriptRunner::Progress ScriptRunner::Scroll(const ScriptCommand& command) {
    float dx = static_cast<float>(command.dx);
    float dy = static_cast<float>(command.number);
    int frames = std::max(1, command.frames);
    float length = std::hypot(dx, dy);
    // One pixel more than the threshold, so that the first move goes past it and not just up to
    // it.
    float threshold = _runtime.GetUi().Options().dragThreshold + 1;
    // The drag's direction scaled to the threshold's length. With a threshold of 11 and a drag of
    // (0, -300) this gives (0, -11), so the pointer ends 311 pixels up. A zero drag has no
    // direction, and dividing by its length would give NaN.
    float slopX = length == 0 ? 0 : dx / length * threshold;
    float slopY = length == 0 ? 0 : dy / length * threshold;
    return Gesture(command, [=](float x, float y) {
        auto drag = [](float atX, float atY) {
            return std::vector{Pointer(gfx::InputEventKind::PointerMove, atX, atY, true)};
        };
        Plan plan{{Pointer(gfx::InputEventKind::PointerMove, x, y), Pointer(gfx::InputEventKind::PointerDown, x, y)}};
        x += slopX;
        y += slopY;
        if (length != 0) plan.push_back(drag(x, y));
        for (int i = 1; i <= frames; ++i) {
            // Each position is worked out from the start and not from the previous one, so
            // rounding does not add up and the last step, with part = 1, lands on the full
            // distance.
            float part = static_cast<float>(i) / static_cast<float>(frames);
            plan.push_back(drag(x + dx * part, y + dy * part));
        }
        // Repeats the final position, one event a frame. A 300 pixel scroll over 12 frames thus
        // takes 60 frames in all: press, threshold move, 12 moves, 45 held and the release.
        for (int i = 0, hold = HoldFrames(length, frames); i < hold; ++i) plan.push_back(drag(x + dx, y + dy));
        plan.push_back({Pointer(gfx::InputEventKind::PointerUp, x + dx, y + dy)});
        return plan;
    });
}

// Text arrives as one committed piece, as an input method hands it over; a key goes down once.
// Both reach the focus through the window's input path at the next frame.
ScriptRunner::Progress ScriptRunner::Keyboard(const ScriptCommand& command) {
    // The first call sends the input and asks for a frame; the second only reports Done. The next
    // command therefore starts after a frame has had the chance to handle the input.
    if (_phase++ > 0) return Progress::Done;
    gfx::InputEvent event;
    if (command.verb == ScriptVerb::Type) {
        // Only typing needs a focused field; a key is sent without one.
        if (!_runtime.GetUi().Keyboard().Focused()) {
            Fail(&command, "no text field has the focus to type into");
            return Progress::Done;
        }
        event.kind = gfx::InputEventKind::TextInput;
        event.text = command.argument;
    } else {
        // The result can be ignored because ParseLine has already refused unknown names.
        Script::ParseKey(command.argument, event);
    }
    _runtime.PushInput(event);
    return Progress::NeedsFrame;
}

ScriptRunner::Progress ScriptRunner::Gesture(const ScriptCommand& command,
                                             const std::function<Plan(float x, float y)>& makePlan) {
    // The target is looked up once, on the first call, and only its centre goes into the plan. If
    // the object moves during the gesture, the pointer does not follow it.
    if (_phase++ == 0) {
        UiSnapshot snapshot = UiSnapshot::Take(_runtime);
        std::string why;
        const UiNode* node = Target(command, snapshot, why);
        if (!node) {
            Fail(&command, why);
            return Progress::Done;
        }
        _plan = makePlan(node->rect.x + node->rect.width / 2, node->rect.y + node->rect.height / 2);
    }
    // Reached on the call after the last entry was sent, so the command ends only once a frame has
    // followed the release.
    if (_plan.empty()) return Progress::Done;
    for (const gfx::InputEvent& event : _plan.front()) _runtime.PushInput(event);
    _plan.pop_front();
    return Progress::NeedsFrame;
}

// A null command gives the bare message without a script line. The engine is asked to quit with
// the failure code, and _failed makes Run return that code as well.
void ScriptRunner::Fail(const ScriptCommand* command, const std::string& what) {
    _failed = true;
    _error = command ? "script line " + std::to_string(command->line) + " (" + command->source + "): " + what : what;
    std::cerr << _error << "\n";
    _runtime.GetEngine().Quit(FailureExitCode);
}

}  // namespace engine
