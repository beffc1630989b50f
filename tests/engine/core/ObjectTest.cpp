/*
 * Tests the life cycle of objects and their behaviours by stepping an engine frame by frame and
 * comparing the order of callbacks. Recorder components append their callbacks to the vector the
 * fixture owns, so one equality check proves both what ran and what did not. Create, enable,
 * disable and destroy are expected inside the call that causes them, while start and update wait
 * for StepFrames. Later tests cover lookup by path, prefabs, rectangle layout, errors thrown by a
 * behaviour and component kinds.
 */
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/core/Prefab.h"
#include "tests/engine/core/Recorder.h"

using namespace engine;
using engine::test::Recorder;
using Steps = std::vector<std::string>;

// Gives each test a fresh engine on a manual clock and an empty list of steps.
class ObjectTest : public ::testing::Test {
protected:
    // Declared before the engine and so destroyed after it: recorders keep a reference to this
    // vector and must not outlive it.
    Steps steps;
    Engine engine{EngineOptions{.clock = ClockKind::Manual}};
};

// Create and enable run inside AddComponent, start in the first frame. The three further frames
// add nothing, because recordUpdates is off by default, so the size stays 3.
TEST_F(ObjectTest, ActiveObjectCreatesAndEnablesAtOnceAndStartsAtItsFirstFrame) {
    Object& o = engine.CreateObject("o");
    o.AddComponent<Recorder>(steps, "a");
    EXPECT_EQ(steps, (Steps{"a.create", "a.enable"}));
    engine.StepFrames(1);
    EXPECT_EQ(steps, (Steps{"a.create", "a.enable", "a.start"}));
    engine.StepFrames(3);
    EXPECT_EQ(steps.size(), 3u);
}

// A component added under a hidden parent gets no callback at all, however many frames pass.
TEST_F(ObjectTest, HiddenObjectsBehavioursAreCreatedAndStartedOnlyWhenFirstShown) {
    Object& parent = engine.CreateObject("parent");
    parent.SetActive(false);
    Object& child = parent.CreateChild("child");
    child.AddComponent<Recorder>(steps, "c");
    engine.StepFrames(5);
    EXPECT_TRUE(steps.empty());

    // Showing the parent runs the postponed create and enable at once, before any frame.
    parent.SetActive(true);
    EXPECT_EQ(steps, (Steps{"c.create", "c.enable"}));
    engine.StepFrames(1);
    EXPECT_EQ(steps, (Steps{"c.create", "c.enable", "c.start"}));

    // Hiding and showing with no frame between still gives a disable and an enable, but create and
    // start happen once in a lifetime and are not repeated.
    parent.SetActive(false);
    parent.SetActive(true);
    engine.StepFrames(1);
    EXPECT_EQ(steps, (Steps{"c.create", "c.enable", "c.start", "c.disable", "c.enable"}));
}

// An object's own switch is separate from its parent's: toggling the parent must not overwrite the
// child's. The component was added while the child was off, so not even its create has run.
TEST_F(ObjectTest, ChildSwitchedOffOnItsOwnStaysOffWhenItsParentIsShown) {
    Object& parent = engine.CreateObject("parent");
    Object& child = parent.CreateChild("child");
    child.SetActive(false);
    child.AddComponent<Recorder>(steps, "c");
    parent.SetActive(false);
    parent.SetActive(true);
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_TRUE(steps.empty());
}

// The first frame gives start and then update, the second one update. SetActive(false) records the
// disable at once, and the last two frames add nothing.
TEST_F(ObjectTest, StartRunsBeforeTheFirstUpdateAndUpdatesOnlyWhileActive) {
    Object& o = engine.CreateObject("o");
    auto& r = o.AddComponent<Recorder>(steps, "r");
    r.recordUpdates = true;
    engine.StepFrames(2);
    o.SetActive(false);
    engine.StepFrames(2);
    EXPECT_EQ(steps, (Steps{"r.create", "r.enable", "r.start", "r.update", "r.update", "r.disable"}));
}

// Destroy takes effect for observers before it returns, although the memory is released later.
TEST_F(ObjectTest, DestroyIsSeenAtOnceByWeakReferencesEventsAndChildren) {
    Object& parent = engine.CreateObject("parent");
    Object& child = parent.CreateChild("child");
    auto& r = child.AddComponent<Recorder>(steps, "r");
    Weak<Object> weakChild(child);
    Weak<Recorder> weakRecorder(r);
    Event event;
    int calls = 0;
    // The listener is tied to the recorder, so destroying the recorder must silence it without an
    // explicit removal.
    event.AddListener(r, [&] { ++calls; });

    engine.Destroy(child);
    EXPECT_FALSE(weakChild);
    EXPECT_FALSE(weakRecorder);
    EXPECT_EQ(parent.ChildCount(), 0u);
    EXPECT_EQ(parent.FindChild("child"), nullptr);
    event.Invoke();
    EXPECT_EQ(calls, 0);
    // There is no start here because no frame ran before Destroy; disable comes before destroy.
    EXPECT_EQ(steps, (Steps{"r.create", "r.enable", "r.disable", "r.destroy"}));
    // The memory lives until the end of the frame, so code holding it on the stack is safe.
    EXPECT_EQ(child.Name(), "child");
    // This frame's end releases the object, so from here on only the weak reference is read and
    // not `child`.
    engine.StepFrames(1);
    EXPECT_FALSE(weakChild);
}

// Destroys the component alone. Its object stays alive and can be asked for the component, which
// it no longer finds.
TEST_F(ObjectTest, DestroyedBehaviourGetsNoMoreFrames) {
    Object& o = engine.CreateObject("o");
    auto& r = o.AddComponent<Recorder>(steps, "r");
    r.recordUpdates = true;
    engine.StepFrames(1);
    engine.Destroy(r);
    engine.StepFrames(2);
    EXPECT_EQ(steps, (Steps{"r.create", "r.enable", "r.start", "r.update", "r.disable", "r.destroy"}));
    EXPECT_EQ(o.GetComponent<Recorder>(), nullptr);
}

// Creation is immediate even in the middle of an update, but start waits, so a new behaviour does
// not join the frame that made it.
TEST_F(ObjectTest, ObjectsCreatedDuringUpdateStartNextFrame) {
    struct Spawner : Behaviour {
        Steps* steps;
        bool spawned = false;
        void Update() override {
            // Without this guard the second frame would add another child and its steps would
            // spoil the comparison.
            if (spawned) return;
            spawned = true;
            GetObject().CreateChild("spawned").AddComponent<Recorder>(*steps, "s");
        }
    };
    auto& spawner = engine.CreateObject("root").AddComponent<Spawner>();
    // Set after AddComponent returns, which is early enough: Update is what reads it, and that
    // waits for a frame.
    spawner.steps = &steps;
    engine.StepFrames(1);
    EXPECT_EQ(steps, (Steps{"s.create", "s.enable"}));
    engine.StepFrames(1);
    EXPECT_EQ(steps, (Steps{"s.create", "s.enable", "s.start"}));
}

// Path and Find use the same slash-separated form, starting at the root object. A missing part
// gives null, not an exception.
TEST_F(ObjectTest, PathsFindNestedObjects) {
    Object& root = engine.CreateObject("Canvas");
    root.CreateChild("Home").CreateChild("Grid");
    EXPECT_EQ(engine.Find("Canvas/Home/Grid")->Path(), "Canvas/Home/Grid");
    EXPECT_EQ(engine.Find("Canvas/Nope"), nullptr);
}

// The builder runs anew for each Instantiate and hangs its tree under the parent it is given, so
// two calls give two separate cards, each with its own child.
TEST_F(ObjectTest, PrefabBuildsAFreshTreeEachTime) {
    struct Card : Behaviour {};
    Prefab<Card> prefab([](Object& parent) -> Card& {
        Object& root = parent.CreateChild("Card");
        root.CreateChild("Picture");
        return root.AddComponent<Card>();
    });
    Object& grid = engine.CreateObject("Grid");
    Card& a = prefab.Instantiate(grid);
    Card& b = prefab.Instantiate(grid);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(grid.ChildCount(), 2u);
    EXPECT_NE(a.GetObject().FindChild("Picture"), nullptr);
}

// Y grows upwards. The anchor at the panel's top left is (0, 1280); the offset (10, -20) puts the
// box's pivot, its own top left, at (10, 1260). With a size of 200 by 100 the box spans x 10 to
// 210 and y 1160 to 1260. Corner 0 is the bottom left and corner 2 the top right.
TEST_F(ObjectTest, RectCornersFollowAnchorsPivotAndParent) {
    engine.SetRootRect({0, 0, 720, 1280});
    Object& panel = engine.CreateObject("panel");
    panel.Rect().Stretch();
    Object& box = panel.CreateChild("box");
    box.Rect().anchorMin = box.Rect().anchorMax = {0, 1};  // top left
    box.Rect().pivot = {0, 1};
    box.Rect().sizeDelta = {200, 100};
    box.Rect().anchoredPosition = {10, -20};
    auto c = box.Rect().WorldCorners();
    EXPECT_EQ(c[0], (Vec2{10, 1160}));
    EXPECT_EQ(c[2], (Vec2{210, 1260}));
}

// An exception from one behaviour's start is logged once and must not stop the others: the last
// step being g.update shows that the good object got its whole first frame.
TEST_F(ObjectTest, FailingStepIsLoggedAndTheFrameGoesOn) {
    struct Failing : Behaviour {
        void Start() override { throw std::runtime_error("start failed"); }
    };
    auto capture = std::make_shared<LogCapture>();
    engine.GetLog().AddSink(capture);
    engine.CreateObject("bad").AddComponent<Failing>();
    auto& good = engine.CreateObject("good").AddComponent<Recorder>(steps, "g");
    good.recordUpdates = true;
    engine.StepFrames(1);
    EXPECT_EQ(capture->Texts(LogLevel::Error), (std::vector<std::string>{"start failed"}));
    EXPECT_EQ(steps.back(), "g.update");
}

namespace {
// A component with a kind of its own. The static local draws the number once, at the first call,
// so later calls agree, and Kinds reports the same value that callers pass to MayHold.
struct Marked : Component {
    static std::uint32_t Kind() {
        static const std::uint32_t kind = NewKind();
        return kind;
    }
    std::uint32_t Kinds() const override { return Kind(); }
};
}  // namespace

// An object tells whether it may hold a component of a kind without a cast: yes once one is
// attached, no again once it is destroyed and swept at the end of the frame.
TEST_F(ObjectTest, ObjectsKnowTheKindsOfTheirComponents) {
    Object& plain = engine.CreateObject("plain");
    plain.AddComponent<Recorder>(steps, "r");
    Object& marked = engine.CreateObject("marked");
    Marked& mark = marked.AddComponent<Marked>();
    EXPECT_FALSE(plain.MayHold(Marked::Kind()));
    EXPECT_TRUE(marked.MayHold(Marked::Kind()));
    // A newly drawn kind must differ from those given out before, or MayHold would confuse two
    // types.
    EXPECT_NE(Component::NewKind(), Marked::Kind());

    engine.Destroy(mark);
    engine.StepFrames(1);
    EXPECT_FALSE(marked.MayHold(Marked::Kind()));
    EXPECT_EQ(marked.GetComponent<Marked>(), nullptr);
}
