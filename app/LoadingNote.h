// The resource the production is loading, named in the report of a failure while loading it:
// the readers' messages ("FileManager: File not found", "Error reading") do not say which of
// the show's files was at fault.
#pragma once

#include <string>

namespace Manta {

class LoadingNote {
public:
    // `kind` and `name` ("picture", "panel") must outlive the note: literals, as the show's are.
    LoadingNote(const char* kind, const char* name);
    // Restores the note of the enclosing load, unless an exception is leaving the scope: then
    // this note stays for the report.
    ~LoadingNote();
    LoadingNote(const LoadingNote&) = delete;
    LoadingNote& operator=(const LoadingNote&) = delete;

    // The line the report adds, "  while loading the picture \"panel\"", or empty when the
    // failure happened outside any load; the note is forgotten.
    static std::string take();

private:
    const char* previousKind_;
    const char* previousName_;
    int exceptions_;
};

}  // namespace Manta
