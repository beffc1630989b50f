#pragma once

#include <pthread.h>

namespace engine {

// The thread its owner was made on, which alone may call the owner's main-thread entry points
// (the object tree, the UI, the texture store). In a debug build Check aborts with a message
// naming the call and both threads when another thread calls in, so that a worker touching
// the tree fails at the call instead of corrupting it at random; a release build keeps
// nothing and checks nothing. See "Threads" in docs/READING.md for what runs where.
class MainThread {
public:
#ifdef NDEBUG
    void Check(const char*) const {}
#else
    void Check(const char* call) const {
        if (!pthread_equal(pthread_self(), _owner)) [[unlikely]]
            Fail(call);
    }

private:
    [[noreturn]] void Fail(const char* call) const;

    pthread_t _owner = pthread_self();
#endif
};

// Names the calling thread as tools and the check above show it (at most 15 characters).
void NameThisThread(const char* name);

}  // namespace engine
