// The MCT reader: declarations of curve names and their MCV files, then a schedule of start
// times, each naming the curve that takes over then.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "files/CurveTable.h"
#include "files/DescriptionReader.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"

namespace Manta {

namespace {

using Reader = DescriptionReader;

[[noreturn]] void badFormat(Stream& stream) {
    throw Exception(Exception::ModuleMct, Exception::KindBadFormat, descriptionName(stream));
}

struct Declaration {
    std::string name;  // compared byte for byte: letter case matters
    std::string file;
};

std::vector<Declaration> readDeclarations(Reader& reader, Stream& stream) {
    std::vector<Declaration> declared;
    while (reader.kind == Reader::TokenWord) {
        std::string name = reader.text;
        auto same = [&](const Declaration& d) { return d.name == name; };
        if (std::any_of(declared.begin(), declared.end(), same)) badFormat(stream);
        if (!findOnLine(reader, Reader::TokenWord)) badFormat(stream);
        declared.push_back({std::move(name), reader.text});
        reader.skipLine();
    }
    return declared;
}

void readSchedule(Reader& reader, Stream& stream, const std::vector<Declaration>& declared,
                  CurveTable& table) {
    for (;;) {
        while (reader.kind != Reader::TokenInteger && reader.kind != Reader::TokenEnd) reader.next();
        if (reader.kind == Reader::TokenEnd) return;
        const int32_t start = reader.integerValue;

        // The name may follow on a later line.
        do {
            reader.next();
            if (reader.kind == Reader::TokenEnd) badFormat(stream);
        } while (reader.kind != Reader::TokenWord);
        auto found = std::find_if(declared.begin(), declared.end(),
                                  [&](const Declaration& d) { return d.name == reader.text; });
        if (found == declared.end()) badFormat(stream);
        table.addEvent(start, int32_t(found - declared.begin()));

        // Whatever else the line holds is a comment.
        do {
            reader.next();
            if (reader.kind == Reader::TokenEnd) return;
        } while (reader.kind != Reader::TokenNewline);
    }
}

}  // namespace

void readCurveTable(Stream& stream, CurveTable& table, FileManager& files) {
    // The curves load inside the same guard, so a curve file that is missing ("File not found")
    // is reported as this description being unreadable.
    try {
        Reader reader(stream);
        reader.next();
        const std::vector<Declaration> declared = readDeclarations(reader, stream);

        for (size_t j = 0; j < declared.size(); ++j) {
            auto curve = std::make_unique<Curve>();
            files.loadCurve((declared[j].file + ".MCV").c_str(), *curve);
            table.setCurve(int32_t(j), std::move(curve));
        }

        readSchedule(reader, stream, declared, table);
    } catch (const Exception& e) {
        if (e.kind != Exception::KindText) throw;
        throw Exception(Exception::ModuleMct, Exception::KindCannotRead, descriptionName(stream));
    }
}

}  // namespace Manta
