// The MCV reader: a curve description of header keywords, then keys of an integer time and
// `dim` integer values, separated by anything that is not an integer.
#include <cstring>
#include <vector>

#include "app/Exception.h"
#include "files/Curve.h"
#include "files/DescriptionReader.h"
#include "files/DescriptionReaders.h"

namespace Manta {

namespace {

using Reader = DescriptionReader;

[[noreturn]] void badFormat(Stream& stream) {
    throw Exception(Exception::ModuleMcv, Exception::KindBadFormat, descriptionName(stream));
}

void readHeader(Reader& reader, Curve& curve, Stream& stream, bool& dimGiven) {
    while (reader.kind == Reader::TokenWord) {
        char word[Reader::textSize];
        lowerText(reader, word);
        if (std::strcmp(word, "dim") == 0 || std::strcmp(word, "bps") == 0) {
            if (!findOnLine(reader, Reader::TokenInteger)) badFormat(stream);
            if (word[0] == 'd') {
                curve.dim = reader.integerValue;
                dimGiven = true;
            } else {
                curve.bps = reader.integerValue;
            }
        } else if (std::strcmp(word, "interp") == 0 || std::strcmp(word, "wrapping") == 0) {
            if (!findOnLine(reader, Reader::TokenWord)) badFormat(stream);
            char mode[Reader::textSize];
            lowerText(reader, mode);
            if (word[0] == 'i')
                curve.interpolation = std::strcmp(mode, "linear") == 0 ? Curve::InterpLinear : Curve::InterpStep;
            else
                curve.wrapping = std::strcmp(mode, "clamp") == 0 ? Curve::WrapClamp : Curve::WrapRepeat;
        }
        reader.skipLine();
    }
}

void skipToInteger(Reader& reader) {
    while (reader.kind != Reader::TokenInteger && reader.kind != Reader::TokenEnd) reader.next();
}

}  // namespace

void readCurve(Stream& stream, Curve& curve) {
    try {
        Reader reader(stream);
        reader.next();
        bool dimGiven = false;
        readHeader(reader, curve, stream, dimGiven);
        // Without a dim there is nothing to size the keys by.
        if (!dimGiven) badFormat(stream);

        // The values are gathered one by one rather than into an array of dim floats, so memory
        // follows the values present, not the dim claimed.
        std::vector<float> values;
        bool anyKey = false;
        for (;;) {
            skipToInteger(reader);
            if (reader.kind == Reader::TokenEnd) break;
            const int32_t time = reader.integerValue;
            reader.next();
            values.clear();
            for (int32_t i = 0; i < curve.dim; ++i) {
                skipToInteger(reader);
                if (reader.kind == Reader::TokenEnd) badFormat(stream);
                values.push_back(float(reader.integerValue));
                reader.next();
            }
            curve.addKey(time, values.data());
            anyKey = true;
        }
        // A curve without keys has no range to evaluate in.
        if (!anyKey) badFormat(stream);
        curve.finalize();
        curve.setName(descriptionName(stream));
    } catch (const Exception& e) {
        if (e.kind != Exception::KindText) throw;
        throw Exception(Exception::ModuleMcv, Exception::KindCannotRead, descriptionName(stream));
    }
}

}  // namespace Manta
