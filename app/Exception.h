// Manta::Exception: the engine's one failure type, a module and an error kind whose text is composed only when reported.
//
// Everything in the engine that fails throws one; nothing returns an error code. Catch it by
// reference at the top of the program and report() it (stderr, and a box where a display exists),
// or composeMessage() and read `message`. docs/engine.md lists the modules and kinds.
#pragma once

#include <cstdint>

namespace Manta {

class Exception {
public:
    // Module codes select the message prefix.
    enum Module : int32_t {
        ModuleNone = 0,
        ModuleScreen = 1,
        ModuleBitmap = 2,
        ModuleColorFormat = 3,
        ModuleBmp = 4,
        ModulePcx = 5,
        ModuleTga = 6,
        ModuleMcv = 10,
        ModuleMct = 11,
        ModuleFileManager = 13,
        ModuleColor = 15,
        ModuleColor2 = 16,
    };

    // Error kinds select the message body; T is `text`.
    enum Kind : int32_t {
        KindText = 0,                // T
        KindNoMemory = 1,            // "Not enough memory"
        KindFileNotFound = 2,        // "File: T not found"
        KindCannotOpen = 3,          // "File: T could not be opened"
        KindCannotCreate = 4,        // "File: T could not be created"
        KindCannotRead = 5,          // "Unable to read from: T"
        KindCannotWrite = 6,         // "Unable to write to: T"
        KindBadFormat = 7,           // "Bad file data format: T"
        KindUnknownFormat = 8,       // "Unknown file data format: T"
        KindBadConstructor = 9,      // "Bad constructor parameters"
        KindBadParameters = 10,      // "Bad parameters"
        KindBufferFormat = 11,       // "T -> Incorrect Buffer color-format "
        KindNoConversion = 12,       // "There is no convenient depth-conversor available for: T"
        KindTooBig = 13,             // "T -> Too big"
        KindNotPrepared = 14,        // "You have to call prepare() for: T"
    };

    static constexpr int messageSize = 256;

    Exception(int32_t module, int32_t kind, const char* text) : module(module), kind(kind), text(text) {}
    Exception(int32_t module, const char* text) : module(module), kind(KindText), text(text) {}

    // Rebuilds `message` from scratch: prefix, then body. Long texts are cut so the
    // terminated message always fits the buffer.
    void composeMessage();

    // Composes the message and shows it in a modal "Exception" box (also on stderr).
    void report();

    int32_t module;
    int32_t kind;
    const char* text;  // never owned: a literal or a name that outlives the exception
    char message[messageSize];
};

}  // namespace Manta
