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
