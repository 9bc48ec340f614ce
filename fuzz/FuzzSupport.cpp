#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {

QCoreApplication* g_app = nullptr;

void DeleteApp()
{
    delete g_app;
    g_app = nullptr;
}

} // namespace

QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "morvane-fuzz";
    static char* argv[] = {name, nullptr};
    if (!g_app) {
        g_app = new QCoreApplication(argc, argv);
        std::atexit(DeleteApp);
    }
    return g_app;
}

void AtExit(void (*done)())
{
    App();
    std::atexit(done);
}

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport
