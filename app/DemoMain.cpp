// demoMain and winMain: the outermost layer of the program.
#include "app/DemoMain.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <new>

#include "app/Exception.h"
#include "app/LoadingNote.h"
#include "app/Production.h"
#include "app/Tables.h"
#include "platform/PtcError.h"
#include "platform/Runtime.h"

namespace Manta {

namespace {

// The line naming what was being loaded follows the report on stderr.
void reportLoading() {
    const std::string line = LoadingNote::take();
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

int demoMain(const Options& options, const ProductionSetup& setup) {
    LoadingNote::take();
    try {
        Platform::seedRandom(options.seed ? *options.seed : static_cast<uint32_t>(std::time(nullptr)));
        initTables();
        Production production(options, setup);
        return production.run();
    } catch (Exception error) {
        error.report();
    } catch (const std::bad_alloc&) {
        Exception(Exception::ModuleNone, Exception::KindNoMemory, nullptr).report();
    } catch (const std::exception& error) {
        // The standard library's failures (a file system error, a stream that cannot be read)
        // are reported as the engine's own.
        Exception(Exception::ModuleNone, error.what()).report();
    }
    reportLoading();
    return 1;
}

int winMain(const Options& options, const ProductionSetup& setup) {
    try {
        return demoMain(options, setup);
    } catch (ptc::DynamicError& error) {
        ptc::reportError(error.message.c_str());
        reportLoading();
        return 1;
    }
}

}  // namespace Manta
