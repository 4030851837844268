// The production: nothing to show yet.
#include "app/Production.h"

namespace Manta {

Production::Production(const Options& options) : options_(options) {}

void Production::run() {}

}  // namespace Manta
