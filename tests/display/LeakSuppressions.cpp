// The display tests load the X libraries and Mesa's software OpenGL, which keep allocations
// until exit by design. The leak checker is told about them; everything of ours stays checked.
#include <dlfcn.h>

#include <initializer_list>

namespace DisplayTest {
// Set by a test process that keeps an OpenGL context to its end.
bool openGLKeptOpen = false;
}  // namespace DisplayTest

// With an OpenGL context alive at exit, the leak checker's stop-the-world tracer now and then
// crashes among Mesa's and X's threads; such a process (one GL test under ctest) is not
// leak-checked. Every other display test stays checked.
extern "C" int __lsan_is_turned_off() { return DisplayTest::openGLKeptOpen ? 1 : 0; }

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libX\n"
           "leak:libxcb\n"
           "leak:libxkbcommon\n"
           "leak:libGLX_mesa.so\n"
           "leak:libGLX.so\n"
           "leak:libGL.so\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libSDL2\n";
}

namespace {

// SDL unloads the OpenGL libraries when video stops; kept mapped, their frames keep a name by
// which the suppressions above can match them.
struct KeepGraphicsLibrariesLoaded {
    KeepGraphicsLibrariesLoaded() {
        for (const char* name :
             {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXi.so.6", "libXrandr.so.2",
              "libXss.so.1", "libXxf86vm.so.1", "libxkbcommon.so.0", "libGLX_mesa.so.0", "libGL.so.1",
              "libGLX.so.0", "libglapi.so.0", "libgallium-0.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(name, RTLD_LAZY | RTLD_NODELETE);
    }
} keepGraphicsLibrariesLoaded;

}  // namespace
