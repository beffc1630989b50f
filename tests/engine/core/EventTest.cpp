/*
 * Checks the order in which an event calls its listeners and what happens when listeners are added
 * or removed while it is calling them.
 */
#include <gtest/gtest.h>

#include "engine/core/Event.h"

using namespace engine;

TEST(EventTest, ListenersRunInOrderAdded) {
    Event e;
    std::vector<int> order;
    e.AddListener([&] { order.push_back(1); });
    e.AddListener([&] { order.push_back(2); });
    e.Invoke();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(EventTest, RaiseCallsOnlyTheListenersPresentWhenItBegan) {
    Event e;
    std::vector<std::string> calls;
    // Captured by reference, because the first listener is created before the second one's id is
    // known.
    ListenerId second = 0;
    e.AddListener([&] {
        calls.push_back("first");
        e.AddListener([&] { calls.push_back("added"); });
        e.RemoveListener(second);
    });
    second = e.AddListener([&] { calls.push_back("second"); });
    e.Invoke();
    // The added listener came too late for this call, and the second was removed before its turn.
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    e.RemoveAllListeners();
    e.Invoke();
    EXPECT_TRUE(calls.empty());
}

TEST(EventTest, RaiseWithNoListenersDoesNothing) {
    Event e;
    e.Invoke();
    EXPECT_EQ(e.ListenerCount(), 0u);
}
