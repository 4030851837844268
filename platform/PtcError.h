// The console library's error type and its report operation.
//
// Catch DynamicError beside Manta::Exception at the top of the program and reportError its
// message.
#pragma once

#include <string>

namespace ptc {

// Thrown by every console operation that fails; `message` is what the report shows.
struct DynamicError {
    explicit DynamicError(std::string text) : message(std::move(text)) {}
    std::string message;
};

// Shows a console error to the user: on stderr, and in a box where a display exists.
void reportError(const char* message);

}  // namespace ptc
