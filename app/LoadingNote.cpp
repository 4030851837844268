// The note of what is being loaded.
#include "app/LoadingNote.h"

#include <exception>

namespace Manta {

namespace {

// Both are null outside any load. Nested notes need no stack here, since each one keeps the pair
// it replaced.
const char* currentKind = nullptr;
const char* currentName = nullptr;

}  // namespace

LoadingNote::LoadingNote(const char* kind, const char* name)
    : previousKind_(currentKind), previousName_(currentName), exceptions_(std::uncaught_exceptions()) {
    currentKind = kind;
    currentName = name;
}

LoadingNote::~LoadingNote() {
    // Comparing with the count at construction, not with zero, lets a note made during unwinding
    // still restore normally.
    if (std::uncaught_exceptions() > exceptions_) return;
    currentKind = previousKind_;
    currentName = previousName_;
}

std::string LoadingNote::take() {
    std::string line;
    if (currentKind && currentName) line = std::string("  while loading the ") + currentKind + " \"" + currentName + "\"";
    // Clearing makes a second call return an empty line.
    currentKind = currentName = nullptr;
    return line;
}

}  // namespace Manta
