// The MFT reader: the glyph strip (an image with the description's base name), a header of
// layout keywords, then glyphs in strip order, each a character and its start.
#include <cstring>
#include <string>

#include "app/Exception.h"
#include "files/BitmapFont.h"
#include "files/DescriptionReader.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"

namespace Manta {

namespace {

using Reader = DescriptionReader;

// The font module has no prefix of its own: its messages read "Unknown: …".
constexpr int32_t moduleFont = 12;

[[noreturn]] void badFormat(Stream& stream) {
    throw Exception(moduleFont, Exception::KindBadFormat, descriptionName(stream));
}

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
uint8_t lowerCase(uint8_t c) { return uint8_t(c | 0x20); }
uint8_t upperCase(uint8_t c) { return uint8_t(c & ~0x20); }

// Sets the entry of `c` in a per-character table; a letter given in one case serves the other
// case too, unless that one is given as well (its entry is no longer `unset`).
template <class T>
void setForCharacter(T (&table)[256], T unset, uint8_t c, T value) {
    if (isLetter(c)) {
        if (table[lowerCase(c)] == unset) table[lowerCase(c)] = value;
        if (table[upperCase(c)] == unset) table[upperCase(c)] = value;
    }
    table[c] = value;
}

void setStart(BitmapFont& font, uint8_t c, int32_t start) {
    setForCharacter(font.glyphStart, BitmapFont::noGlyph, c, int16_t(start));
}

// Sizes are kept in 8 bits: a distance above 255 is stored modulo 256.
void setSize(BitmapFont& font, uint8_t c, int32_t distance) {
    setForCharacter(font.glyphSize, BitmapFont::noSize, c, uint8_t(distance));
}

void loadStrip(Stream& stream, BitmapFont& font, FileManager& files) {
    std::string base = descriptionName(stream);
    base.resize(base.size() >= 4 ? base.size() - 4 : 0);  // drop ".MFT"
    files.loadBitmap(base.c_str(), font.strip);

    const int32_t mode = BitmapFont::stripDrawMode(font.strip.format.config);
    if (mode == 0) throw Exception(moduleFont, "Invalid texture format");
    font.strip.drawMode = mode;
}

void readHeader(Reader& reader, BitmapFont& font, Stream& stream) {
    while (reader.kind == Reader::TokenWord) {
        char word[Reader::textSize];
        lowerText(reader, word);
        if (std::strcmp(word, "direction") == 0) {
            if (!findOnLine(reader, Reader::TokenWord)) badFormat(stream);
            char value[Reader::textSize];
            lowerText(reader, value);
            font.direction = std::strcmp(value, "horizontal") == 0 ? BitmapFont::DirectionHorizontal
                                                                   : BitmapFont::DirectionOther;
        } else if (std::strcmp(word, "targetscreenwidth") == 0) {
            if (!findOnLine(reader, Reader::TokenInteger)) badFormat(stream);
            font.targetWidth = float(reader.integerValue);
        } else if (std::strcmp(word, "targetscreenheight") == 0) {
            if (!findOnLine(reader, Reader::TokenInteger)) badFormat(stream);
            font.targetHeight = float(reader.integerValue);
        }
        reader.skipLine();
    }
}

void readGlyphs(Reader& reader, BitmapFont& font, Stream& stream) {
    bool havePrevious = false;
    uint8_t previous = 0;
    int32_t previousStart = 0;
    for (;;) {
        while (reader.kind != Reader::TokenChar && reader.kind != Reader::TokenEnd) reader.next();
        if (reader.kind == Reader::TokenEnd) break;
        const uint8_t c = uint8_t(reader.charValue);
        if (!findOnLine(reader, Reader::TokenInteger)) badFormat(stream);
        const int32_t start = reader.integerValue;

        setStart(font, c, start);
        if (havePrevious) setSize(font, previous, start - previousStart);
        havePrevious = true;
        previous = c;
        previousStart = start;
        reader.next();
    }
    // The last glyph runs to the strip's end; without any glyph there is nothing to size.
    if (havePrevious) setSize(font, previous, int32_t(font.strip.width) - previousStart);
}

}  // namespace

void readFont(Stream& stream, BitmapFont& font, FileManager& files) {
    // The strip's own errors ("File not found" among them) pass through as they are.
    loadStrip(stream, font, files);

    try {
        Reader reader(stream);
        reader.next();
        readHeader(reader, font, stream);
        // Character literals count only from here: the token that ended the header was already
        // scanned without them.
        reader.quotedChars = true;
        readGlyphs(reader, font, stream);
        font.setName(descriptionName(stream));
    } catch (const Exception& e) {
        if (e.kind != Exception::KindText) throw;
        throw Exception(moduleFont, Exception::KindCannotRead, descriptionName(stream));
    }
}

}  // namespace Manta
