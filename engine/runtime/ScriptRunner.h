#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>
#include <string>
#include <string_view>

#include "engine/gfx/InputEvent.h"
#include "engine/runtime/Script.h"

namespace engine {

class Runtime;
class UiSnapshot;
struct UiNode;

// The scripted user: runs a Script against a Runtime, one command after another, between
// frames. Waits count game time on the frame clock; taps and drags go through the same pointer
// path as the window's input. A failing command (a timeout, nothing to tap, a file that cannot
// be written) prints what it looked for to stderr and ends the app with exit code 1.
// Tests construct one on a Runtime with the manual clock and call Run: frames then go flat out.
class ScriptRunner {
public:
    static constexpr int FailureExitCode = 1;
    // Frames a drag takes to move (unless the script says), and the fewest frames it holds still
    // before letting go, so that a scroll view's measured speed has decayed and no inertia follows;
    // a faster drag holds longer (HoldFrames).
    static constexpr int DragMoveFrames = Script::DefaultDragFrames;
    static constexpr int DragHoldFrames = 45;
    // A scroll view's measured speed loses a sixth a frame while the pointer is held still, and
    // inertia ignores less than one unit a second: the frames of hold after a drag of `length`
    // screen pixels over `frames` frames (canvas units up to twice the pixels).
    static int HoldFrames(float length, int frames);

    // Throws std::invalid_argument "line N: ..." when the script does not parse.
    ScriptRunner(Runtime& runtime, std::string_view scriptText);

    // Runs frames until the script is over, the app quits, or the runtime's frame budget is
    // spent (which fails the script); the app's exit code.
    int Run();
    // Carries the script on after a frame; false once it is over.
    bool AfterFrame();
    // The game time the script acts next: the end of a `wait` under way, else the next frame's.
    std::int64_t NextStepNanos() const;

    bool Finished() const { return _next >= _script.Commands().size() && !_failed; }
    bool Failed() const { return _failed; }
    // What the failing command looked for.
    const std::string& Error() const { return _error; }

private:
    enum class Progress { Done, NeedsFrame };
    // Pointer events still to come, one entry a frame, in frame pixels.
    using Plan = std::deque<std::vector<gfx::InputEvent>>;
    Progress Advance(const ScriptCommand& command);
    Progress Tap(const ScriptCommand& command);
    Progress Scroll(const ScriptCommand& command);
    Progress Keyboard(const ScriptCommand& command);
    // Whether a press at the node's centre lands on it (or on what holds it).
    bool Reachable(const UiNode& node) const;
    // Finds the command's target and plays the plan made for its centre, a frame at a time.
    Progress Gesture(const ScriptCommand& command, const std::function<Plan(float x, float y)>& makePlan);
    const UiNode* Target(const ScriptCommand& command, const UiSnapshot& snapshot, std::string& why) const;
    void Fail(const ScriptCommand* command, const std::string& what);

    Runtime& _runtime;
    Script _script;
    size_t _next = 0;
    // State of the command under way.
    bool _started = false;
    int _phase = 0;
    std::int64_t _deadline = 0;
    Plan _plan;
    bool _failed = false;
    std::string _error;
};

}  // namespace engine
