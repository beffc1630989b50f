// The main-thread checks sit at entry points of core (the object tree), ui and gfx (the texture
// store); this is the lowest test binary that links all three. The checks exist only in debug
// builds, and so do these tests.
#ifndef NDEBUG

#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Behaviour.h"
#include "engine/gfx/TextureStore.h"
#include "tests/engine/ui/UiTestSupport.h"

namespace engine::ui::test {
namespace {

struct Idle : Behaviour {};

struct OffMainThreadCase {
    const char* call;
    std::function<void(Engine&, Object&)> touch;
};

// Runs `touch` on one of the engine's workers, as a job of RunOnWorker would, and waits for it.
void TouchFromWorker(Engine& engine, Object& object, const std::function<void(Engine&, Object&)>& touch) {
    std::promise<void> done;
    engine.SubmitWork([&] {
        touch(engine, object);
        done.set_value();
    });
    done.get_future().wait();
}

class MainThreadTest : public UiTest {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MainThreadTest, WorkerTouchingTheTreeTheUiOrTheTexturesAbortsNamingTheCallAndTheThread) {
    Object& object = canvasObject.CreateChild("object");
    const std::vector<OffMainThreadCase> cases = {
        {"Engine::CreateObject", [](Engine& e, Object&) { e.CreateObject("made off the main thread"); }},
        {"Object::CreateChild", [](Engine&, Object& o) { o.CreateChild("child"); }},
        {"Object::SetParent", [](Engine&, Object& o) { o.SetParent(nullptr); }},
        {"Object::SetActive", [](Engine&, Object& o) { o.SetActive(false); }},
        {"Object::AddComponent", [](Engine&, Object& o) { o.AddComponent<Idle>(); }},
        {"Engine::Destroy\\(Object\\)", [](Engine& e, Object& o) { e.Destroy(o); }},
        {"UiSystem::RunLayout", [](Engine& e, Object&) { UiSystem::Of(e).RunLayout(); }},
        {"UiSystem::BuildDrawList", [](Engine& e, Object&) { UiSystem::Of(e).BuildDrawList(); }},
        {"TextureStore::CreatePixels",
         [](Engine& e, Object&) {
             const std::uint8_t pixel[4] = {};
             e.GetService<gfx::TextureStore>().CreatePixels(1, 1, gfx::TextureFormat::RGBA8, pixel);
         }},
    };
    for (const OffMainThreadCase& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_DEATH(TouchFromWorker(engine, object, c.touch),
                     std::string(c.call) + " called on thread \"worker\", but it belongs to the main thread");
    }
    // On the main thread the same calls go through.
    object.AddComponent<Idle>();
    object.CreateChild("child");
    Frame();
    EXPECT_EQ(object.ChildCount(), 1u);
}

}  // namespace
}  // namespace engine::ui::test

#endif
