/*
 * Checks how waiting coroutines are resumed, cancelled and dropped by the two awaiter types, using
 * a minimal coroutine type of its own. A test starts one or more routines, which run at once up to
 * their first co_await, then calls Execute and compares what the resumed routines recorded.
 * Execute resumes them on the calling thread, so results can be checked right after it returns.
 * Frames register themselves in a static set shared by the tests, and the fixture destroys
 * whatever is still in it after each test.
 */
#include "app/ui/Awaiter.h"

#include <coroutine>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A fire-and-forget routine: runs at once, frees itself when it finishes, and lets an error
// escape to whoever resumed it. Frames left suspended (cancelled waits) or stopped by an error
// are freed by the fixture, so the leak checker sees only real leaks.
struct Routine {
    struct promise_type {
        // The promise lives inside the coroutine frame, so its constructor and destructor mark the
        // frame's lifetime. Live() therefore holds exactly the frames that still have to be
        // destroyed.
        promise_type() { Live().insert(std::coroutine_handle<promise_type>::from_promise(*this).address()); }
        ~promise_type() { Live().erase(std::coroutine_handle<promise_type>::from_promise(*this).address()); }
        Routine get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Not suspending at the end makes the frame destroy itself, which also takes it out of
        // Live(). Nobody may use its handle after that.
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        // Rethrowing sends the error out of resume() and leaves the coroutine at its final suspend
        // point without freeing the frame. Such a frame can still be destroyed, but no longer
        // resumed.
        void unhandled_exception() { throw; }
    };

    static std::set<void*>& Live() {
        static std::set<void*> frames;
        return frames;
    }
};

class AwaiterTest : public testing::Test {
protected:
    void TearDown() override {
        // The loop runs over a copy because destroy() runs the promise destructor, which erases
        // the frame from Live() and would invalidate an iterator into it.
        for (void* frame : std::set<void*>(Routine::Live())) std::coroutine_handle<>::from_address(frame).destroy();
    }

    std::vector<std::string> events;
};

// The name is taken by value so that it is kept in the frame; a reference to the caller's
// temporary would dangle once the routine suspends. The list and events must outlive the wait.
Routine WaitOn(CustomAwaiter<>& list, std::vector<std::string>& events, std::string name) {
    co_await list;
    events.push_back(name);
}

Routine WaitWithToken(CustomAwaiter<>& list, std::stop_token token, std::vector<std::string>& events,
                      std::string name) {
    co_await list.SetToken(token);
    events.push_back(name);
}

TEST_F(AwaiterTest, CustomAwaiterResumesAllWaitersInRegistrationOrderAndEmpties) {
    CustomAwaiter<> list;
    WaitOn(list, events, "a");
    WaitOn(list, events, "b");
    WaitOn(list, events, "c");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(list.Count(), 3u);

    list.Execute();

    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.Count(), 0u);
    // A second Execute on the emptied list must not touch the finished routines, whose frames are
    // already gone.
    list.Execute();
    EXPECT_EQ(events.size(), 3u);
}

// The stop request comes after registration but before Execute. The cancelled routine is dropped
// from the list without running, so its frame stays suspended until TearDown frees it.
TEST_F(AwaiterTest, CancelledWaiterIsRemovedWithoutResuming) {
    CustomAwaiter<> list;
    std::stop_source cancelled;
    std::stop_source live;
    WaitWithToken(list, cancelled.get_token(), events, "cancelled");
    WaitWithToken(list, live.get_token(), events, "live");
    cancelled.request_stop();

    list.Execute();

    EXPECT_EQ(events, std::vector<std::string>{"live"});
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AwaiterTest, ExecuteBeforeAnyoneWaitsDoesNothingForLaterWaiter) {
    CustomAwaiter<> list;
    list.Execute();
    EXPECT_EQ(list.Count(), 0u);

    WaitOn(list, events, "late");
    EXPECT_TRUE(events.empty());
    list.Execute();
    EXPECT_EQ(events, std::vector<std::string>{"late"});
}

TEST_F(AwaiterTest, TypedExecuteHandsEveryWaiterTheValue) {
    CustomAwaiter<int> list;
    std::vector<int> received;
    // What the routine needs is passed as parameters, not captured: captures live in the lambda
    // object, not in the frame. This matters most where a lambda is called on the spot and its
    // object dies with the statement.
    auto wait = [](CustomAwaiter<int>& list, std::vector<int>& received) -> Routine {
        received.push_back(co_await list);
    };
    wait(list, received);
    wait(list, received);

    list.Execute(42);

    EXPECT_EQ(received, (std::vector<int>{42, 42}));
}

TEST_F(AwaiterTest, ThrowingContinuationStopsTheLoopAndKeepsLaterWaiters) {
    CustomAwaiter<> list;
    WaitOn(list, events, "first");
    [](CustomAwaiter<>& list) -> Routine {
        co_await list;
        throw std::runtime_error("continuation failed");
    }(list);
    WaitOn(list, events, "third");

    EXPECT_THROW(list.Execute(), std::runtime_error);
    EXPECT_EQ(events, std::vector<std::string>{"first"});
    // Only the third waiter is left, so the throwing one had been taken off the list and will not
    // be resumed again.
    EXPECT_EQ(list.Count(), 1u);

    // The lock was released: the same thread, or another, can complete the rest.
    list.Execute();
    EXPECT_EQ(events, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AwaiterTest, WaitingAgainInsideContinuationWaitsForNextExecute) {
    CustomAwaiter<> list;
    [](CustomAwaiter<>& list, std::vector<std::string>& events) -> Routine {
        co_await list;
        events.push_back("first");
        co_await list;
        events.push_back("second");
    }(list, events);

    list.Execute();
    EXPECT_EQ(events, std::vector<std::string>{"first"});
    EXPECT_EQ(list.Count(), 1u);

    list.Execute();
    EXPECT_EQ(events, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(list.Count(), 0u);
}

// The outer routine calls Execute while the first Execute is still looping. The nested call
// resumes "later", and the outer loop must then find nothing left, or it would resume a destroyed
// frame.
TEST_F(AwaiterTest, NestedExecuteNeverResumesAWaiterTwice) {
    CustomAwaiter<> list;
    [](CustomAwaiter<>& list, std::vector<std::string>& events) -> Routine {
        co_await list;
        events.push_back("outer");
        list.Execute();
    }(list, events);
    WaitOn(list, events, "later");

    list.Execute();

    EXPECT_EQ(events, (std::vector<std::string>{"outer", "later"}));
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AwaiterTest, PlainAwaiterKeepsNoCompletedState) {
    Awaiter<int> awaiter;
    awaiter.Execute(1);  // nobody waits yet: nothing happens

    std::vector<int> received;
    [](Awaiter<int>& awaiter, std::vector<int>& received) -> Routine {
        for (;;) received.push_back(co_await awaiter);
    }(awaiter, received);
    EXPECT_TRUE(received.empty());

    // After taking 2 the routine loops straight back to co_await, so it is waiting again before 3
    // is sent. The earlier 1 is lost because nobody was waiting for it.
    awaiter.Execute(2);
    awaiter.Execute(3);
    EXPECT_EQ(received, (std::vector<int>{2, 3}));
}

TEST_F(AwaiterTest, CancelledAwaiterStoresResultButDoesNotResume) {
    Awaiter<int> awaiter;
    std::stop_source source;
    bool resumed = false;
    [](Awaiter<int>& awaiter, std::stop_token token, bool& resumed) -> Routine {
        co_await awaiter.SetToken(token);
        resumed = true;
    }(awaiter, source.get_token(), resumed);
    EXPECT_TRUE(awaiter.HasToken());
    source.request_stop();

    awaiter.Execute(7);

    EXPECT_FALSE(resumed);
    EXPECT_EQ(awaiter.Result, 7);
}

}  // namespace
