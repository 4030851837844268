// demoMain and winMain: the outermost layer of the program.
#include "app/DemoMain.h"

#include <ctime>

#include "app/Exception.h"
#include "app/Production.h"
#include "app/Tables.h"
#include "platform/PtcError.h"
#include "platform/Runtime.h"

namespace Manta {

int demoMain(const Options& options, const ProductionSetup& setup) {
    try {
        Platform::seedRandom(options.seed ? *options.seed : static_cast<uint32_t>(std::time(nullptr)));
        initTables();
        Production production(options, setup);
        return production.run();
    } catch (Exception error) {
        error.report();
        return 1;
    }
}

int winMain(const Options& options, const ProductionSetup& setup) {
    try {
        return demoMain(options, setup);
    } catch (ptc::DynamicError& error) {
        ptc::reportError(error.message.c_str());
        return 1;
    }
}

}  // namespace Manta
