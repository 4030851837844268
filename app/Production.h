// Production: start-up, the main loop and shutdown of the show.
#pragma once

#include "app/Options.h"

namespace Manta {

class Production {
public:
    explicit Production(const Options& options);
    void run();

private:
    Options options_;
};

}  // namespace Manta
