// Linked into every binary of the sanitizer build (the app, the tools, the tests), so that the
// suppressions hold however a binary is started: LeakSanitizer leaves alone the leaks inside system
// libraries that are not ours (the D-Bus connection SDL opens when a display is there, Mesa's
// drivers and loader, the X client libraries, what fontconfig parsed from its configuration) and still reports
// every leak of ours. The one list for the whole project: no other file defines this hook.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libfontconfig.so\n";
}

// The runtime's watch over dynamic thread-local storage takes a block that happens to start 16
// bytes into a page for one with the header of a glibc older than 2.25, reads a range out of the
// words before it, and the leak check's tracer dies scanning that range at exit ("Tracer caught
// signal 11"), whether a leak is there or not: a test that passed then fails, depending on where
// the heap happened to put the block. The dynamic storage of ours is none (our code is linked in
// statically); left unscanned, it hides nothing of ours.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
