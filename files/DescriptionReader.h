// DescriptionReader: cuts the line-oriented MCV, MCT and MFT descriptions into tokens.
//
// The MCV, MCT and MFT readers build one over their stream and call next() token by token; a
// reader of a description format of one's own can do the same.
#pragma once

#include <cstdint>

#include "files/Stream.h"

namespace Manta {

class DescriptionReader {
public:
    enum TokenKind : int32_t {
        TokenNone = 0,
        TokenChar = 1,
        TokenInteger = 2,
        TokenReal = 3,
        TokenWord = 4,
        TokenSpace = 5,
        TokenComma = 6,
        TokenEnd = 7,
        TokenNewline = 8,
    };

    static constexpr int lineSize = 500;  // 499 characters and the terminator
    static constexpr int textSize = 80;   // 79 characters and the terminator

    explicit DescriptionReader(Stream& stream);

    // Scans the next token into kind, text and the value fields. Only stream failures that are
    // not the end of the data escape.
    void next();
    // Drops the rest of the current line, then scans the first token of the next one.
    void skipLine();

    Stream* stream;
    char line[lineSize] = {};
    int32_t linePosition = 0;
    int32_t lineLength = 0;
    bool quotedChars = false;
    int32_t kind = TokenNone;
    char charValue = 0;
    int32_t integerValue = 0;
    float realValue = 0.0f;
    char text[textSize] = {};
    int32_t textLength = 0;

private:
    bool readLine();
    void append(char c);
    void scanNewline();
};

// Scans on from the current token to the next one of `kind`; false when a line break or the end
// of the data comes first. The parsers read a keyword's value with it.
bool findOnLine(DescriptionReader& reader, int32_t kind);

// The keyword in the current token's text, lower-cased for comparison.
void lowerText(const DescriptionReader& reader, char (&word)[DescriptionReader::textSize]);

// The name a reader reports in its messages: the path of a file or pack stream, kept so that it
// outlives the stream; empty for any other stream.
const char* descriptionName(Stream& stream);

}  // namespace Manta
