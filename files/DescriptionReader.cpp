// The tokenizer of the text descriptions: one line of at most 499 characters at a time, one token
// per call, with the kind doubling as the scanning state while a token is built.
#include "files/DescriptionReader.h"

#include <cfloat>
#include <limits>
#include <cstdlib>
#include <cstring>

#include "app/Exception.h"

namespace Manta {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLineBreak(char c) { return c == 10 || c == 13; }

// Converting a double beyond the float range is undefined; the text "1e999" means infinity.
float toSingle(double value) {
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return float(value);
}

}  // namespace

DescriptionReader::DescriptionReader(Stream& stream) : stream(&stream) {}

// False at the end of the data. A failed read leaves position and length as they were, so the
// next call tries again and again reports the end.
bool DescriptionReader::readLine() {
    int32_t stored = 0;
    try {
        while (stored < lineSize - 1) {
            char c = char(stream->readByte());
            line[stored++] = c;
            if (c == 10 || stream->atEnd()) break;
        }
    } catch (const Exception&) {
        if (stream->atEnd()) return false;
        throw;
    }
    line[stored] = '\0';
    linePosition = 0;
    // A zero byte ends the line early: the text is what precedes it.
    lineLength = int32_t(std::strlen(line));
    return true;
}

// Characters past the 79th still belong to the token and are consumed, but not stored.
void DescriptionReader::append(char c) {
    if (textLength < textSize - 1) text[textLength++] = c;
    text[textLength] = '\0';
    ++linePosition;
}

// A run of line breaks is one token, even when it spans blank lines.
void DescriptionReader::scanNewline() {
    kind = TokenNewline;
    text[0] = '\n';
    text[1] = '\0';
    textLength = 1;
    for (;;) {
        while (linePosition < lineLength && isLineBreak(line[linePosition])) ++linePosition;
        if (linePosition < lineLength || !readLine()) return;
    }
}

void DescriptionReader::next() {
    if (linePosition >= lineLength && !readLine()) {
        kind = TokenEnd;
        return;
    }

    text[0] = '\0';
    textLength = 0;
    kind = TokenNone;

    char c = line[linePosition];
    if (c == ' ') {
        kind = TokenSpace;
        append(' ');
        while (line[linePosition] == ' ') ++linePosition;
        return;
    }
    if (c == ',') {
        kind = TokenComma;
        append(',');
        return;
    }

    // The kind is the scanning state: 0 nothing yet, 2 integer, 3 real, 4 word. Scanning stops at
    // the terminator, which falls under "any other character".
    char last = '\0';
    int32_t scanned = 0;
    auto take = [&](char ch) {
        append(ch);
        last = ch;
        ++scanned;
    };
    for (bool more = true; more;) {
        c = line[linePosition];
        if (isLetter(c)) {
            if (kind == TokenNone) {
                kind = TokenWord;
                take(c);
            } else if ((kind == TokenInteger || kind == TokenReal) && (c == 'e' || c == 'E')) {
                take('e');
                kind = TokenReal;
            } else if (kind == TokenWord) {
                take(c);
            } else {
                more = false;
            }
        } else if (isDigit(c)) {
            if (kind == TokenWord) {
                take(c);
            } else if (kind == TokenNone || kind == TokenInteger || kind == TokenReal) {
                if (kind == TokenNone) kind = TokenInteger;
                take(c);
                // Ten digits may not fit 32 bits: such a number is read as a real.
                if (scanned > 9) kind = TokenReal;
            } else {
                more = false;
            }
        } else if (isLineBreak(c)) {
            if (kind == TokenNone) {
                scanNewline();
                return;
            }
            more = false;
        } else if (c == ' ' || c == ',') {
            more = false;
        } else if (c == '-') {
            if (kind == TokenNone) {
                take(c);
                more = false;
            } else if (kind == TokenInteger || kind == TokenReal) {
                if (last == 'e')
                    take(c);
                else
                    more = false;
            } else {
                take(c);
            }
        } else if (c == '.') {
            if (kind == TokenNone) {
                kind = TokenWord;
            } else if (kind == TokenInteger) {
                kind = TokenReal;
            }
            take(c);
        } else {
            // A line that starts with a zero byte is empty: it gives one TokenNone.
            if (kind == TokenNone && c != '\0') take(c);
            more = false;
        }
    }

    if (quotedChars && scanned > 0 && last == '\'' && lineLength - linePosition >= 2) {
        // The closing apostrophe is taken on trust.
        charValue = line[linePosition];
        kind = TokenChar;
        linePosition += 2;
        return;
    }
    if (kind == TokenNone && scanned == 1) {
        kind = TokenChar;
        charValue = text[0];
    } else if (kind == TokenInteger) {
        integerValue = int32_t(std::strtol(text, nullptr, 10));
    } else if (kind == TokenReal) {
        realValue = toSingle(std::strtod(text, nullptr));
    }
}

void DescriptionReader::skipLine() {
    linePosition = lineLength;
    next();
}

bool findOnLine(DescriptionReader& reader, int32_t kind) {
    for (;;) {
        reader.next();
        if (reader.kind == kind) return true;
        if (reader.kind == DescriptionReader::TokenNewline || reader.kind == DescriptionReader::TokenEnd)
            return false;
    }
}

void lowerText(const DescriptionReader& reader, char (&word)[DescriptionReader::textSize]) {
    int i = 0;
    for (; reader.text[i] != '\0'; ++i) {
        const char c = reader.text[i];
        word[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    word[i] = '\0';
}

const char* descriptionName(Stream& stream) { return keepName(streamName(stream)); }

}  // namespace Manta
