// The program's one run: seed, tables, production, and the one place failures end up.
#pragma once

#include "app/Options.h"
#include "app/Production.h"

namespace Manta {

// Runs the show; returns the exit status: 0 after a normal end or Escape, 1 after a reported
// engine exception or when there was no display to show it on.
int demoMain(const Options& options, const ProductionSetup& setup = {});

// The window-system entry: demoMain inside the console library's error handler; 1 after a
// reported console error.
int winMain(const Options& options, const ProductionSetup& setup = {});

}  // namespace Manta
