/*
 * Backs the main-thread check: a mismatch prints the call and both thread names and ends the
 * process, in debug builds only.
 */
#include "engine/core/MainThread.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

#ifndef NDEBUG
namespace {

// The buffer lives in the temporary, which outlasts the fprintf call reading it.
struct ThreadName {
    char text[32] = "?";
    explicit ThreadName(pthread_t thread) { pthread_getname_np(thread, text, sizeof text); }
};

}  // namespace

void MainThread::Fail(const char* call) const {
    std::fprintf(stderr,
                 "engine: %s called on thread \"%s\", but it belongs to the main thread \"%s\": off the main "
                 "thread, hand the result back (RunOnWorker resumes on the main thread) instead\n",
                 call, ThreadName(pthread_self()).text, ThreadName(_owner).text);
    std::fflush(stderr);
    std::abort();
}
#endif

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace engine
