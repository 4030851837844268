// The console library's error report.
#include "platform/PtcError.h"

#include "platform/WindowSystem.h"

namespace ptc {

void reportError(const char* message) { Platform::messageBox(message, "Error", Platform::MessageIcon::Error); }

}  // namespace ptc
