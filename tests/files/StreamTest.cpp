// Tests of FileStream and FileRangeStream: modes, sizes, range and seek bounds, messages.
#include <gtest/gtest.h>

#include <numeric>

#include "files/Stream.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

// Byte i holds the value i, so a value read back tells the offset it came from. This holds for up
// to 256 bytes, after which uint8_t wraps to 0.
Bytes counting(int n) {
    Bytes b(static_cast<size_t>(n));
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

}  // namespace

TEST(StreamMode, FlagsChooseTheOpenMode) {
    // Bit 4 matters just together with bit 1: 4 alone opens like 0, and 6 like 2. Flags 3 give
    // "r+b", which needs an existing file and keeps its contents, while 5 and 7 give "w+b", which
    // empties it.
    const struct {
        int32_t flags;
        const char* mode;
    } rows[] = {{0, "rb"}, {4, "rb"}, {1, "rb"}, {2, "wb"}, {3, "r+b"}, {6, "wb"}, {5, "w+b"}, {7, "w+b"}};
    for (const auto& row : rows) EXPECT_STREQ(streamMode(row.flags), row.mode) << "flags " << row.flags;
}

TEST(FileStream, ReadsBytesToTheEndThenFails) {
    TempDir dir;
    writeFile(dir / "five", {10, 20, 30, 40, 50});
    FileStream s;
    s.open((dir / "five").c_str(), StreamRead);
    EXPECT_EQ(s.size, 5);
    EXPECT_STREQ(s.name, (dir / "five").c_str());
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(s.atEnd());
        EXPECT_EQ(s.readByte(), 10 * (i + 1));
    }
    // The end is known as soon as the last byte is taken, with no failed read first. C's own feof
    // would still be false here.
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(thrownMessage([&] { s.readByte(); }), "Error reading");
}

TEST(FileStream, ShortBlockReadFailsAfterCountingWhatArrived) {
    TempDir dir;
    writeFile(dir / "five", counting(5));
    FileStream s;
    s.open((dir / "five").c_str(), StreamRead);
    uint8_t buffer[8];
    s.seek(2, StreamBegin);
    // Three bytes remain after offset 2, so a request for eight falls short. The three are stored
    // and counted, 2 + 3 = 5, before the error is thrown, so a caller that catches it finds the
    // stream at the end and not where the read began.
    EXPECT_EQ(thrownMessage([&] { s.read(buffer, 8); }), "Error reading");
    EXPECT_EQ(s.position, 5);
    EXPECT_EQ(buffer[0], 2);
}

TEST(FileStream, SeekOriginsAndTell) {
    TempDir dir;
    writeFile(dir / "f", counting(100));
    FileStream s;
    s.open((dir / "f").c_str(), StreamRead);
    s.seek(40, StreamBegin);
    EXPECT_EQ(s.readByte(), 40);
    // Reading byte 40 moved the position to 41, so going back 11 lands on 30.
    s.seek(-11, StreamCurrent);
    EXPECT_EQ(s.position, 30);
    EXPECT_EQ(s.tell(), 30);
    EXPECT_EQ(s.readByte(), 30);
    // Offsets from the end are added to the size: 100 - 1 = 99, the last byte.
    s.seek(-1, StreamEnd);
    EXPECT_EQ(s.position, 99);
    EXPECT_EQ(s.readByte(), 99);
    EXPECT_TRUE(s.atEnd());
    EXPECT_NE(s.seek(-1000, StreamBegin), 0);  // refused by the file: position stays
    EXPECT_EQ(s.position, 100);
}

TEST(FileStream, UpdateModeReadsAndWritesAndGrows) {
    TempDir dir;
    writeFile(dir / "f", {1, 2, 3});
    FileStream s;
    s.open((dir / "f").c_str(), StreamRead | StreamWrite);
    EXPECT_EQ(s.readByte(), 1);
    s.seek(0, StreamCurrent);  // the C library wants a seek between reading and writing
    // 0x1FF is cut to 0xFF and replaces the 2 at offset 1.
    s.writeByte(0x1FF);        // the low 8 bits
    // Offset 3 is the end of the three-byte file, so the two bytes that follow extend it and size
    // must go from 3 to 5.
    s.seek(3, StreamBegin);
    const uint8_t more[] = {7, 8};
    s.write(more, 2);
    EXPECT_EQ(s.size, 5);
    EXPECT_EQ(s.position, 5);
    s.seek(0, StreamBegin);
    uint8_t all[5];
    s.read(all, 5);
    EXPECT_EQ(Bytes(all, all + 5), (Bytes{1, 0xFF, 3, 7, 8}));
    // Closing flushes what the C library still buffers. Without it the separate read of the file
    // below could miss the last writes.
    s.close();
    EXPECT_EQ(readFile(dir / "f"), (Bytes{1, 0xFF, 3, 7, 8}));
}

TEST(FileStream, AccessWithoutTheFlagIsRefusedBeforeTouchingTheFile) {
    TempDir dir;
    writeFile(dir / "f", {1, 2, 3});
    {
        // The inner scope destroys the stream before the contents are checked, so a write wrongly
        // left in a buffer would have reached the file by then.
        FileStream s;
        s.open((dir / "f").c_str(), StreamRead);
        const uint8_t b[] = {9};
        EXPECT_EQ(thrownMessage([&] { s.write(b, 1); }), "Invalid operation: write");
        EXPECT_EQ(thrownMessage([&] { s.writeByte(9); }), "Invalid operation: write");
        // The flag is checked before the position is advanced. FileRangeStream differs: there a
        // write refused for its flag still moves the position.
        EXPECT_EQ(s.position, 0);
    }
    EXPECT_EQ(readFile(dir / "f"), (Bytes{1, 2, 3}));
    FileStream w;
    w.open((dir / "g").c_str(), StreamWrite);
    uint8_t b[1];
    EXPECT_EQ(thrownMessage([&] { w.read(b, 1); }), "Invalid operation: read");
    EXPECT_EQ(thrownMessage([&] { w.readByte(); }), "Invalid operation: read");
}

TEST(FileStream, CreateWithReadTruncates) {
    TempDir dir;
    writeFile(dir / "f", counting(50));
    FileStream s;
    // These flags select "w+b", so the 50 old bytes are gone at open and the stream is at its end
    // before any read.
    s.open((dir / "f").c_str(), StreamCreate | StreamRead);
    EXPECT_EQ(s.size, 0);
    EXPECT_TRUE(s.atEnd());
}

TEST(FileStream, MissingFileIsReportedWithItsName) {
    TempDir dir;
    const std::string path = dir / "absent.bmp";
    // The message is composed after the stream is gone, as the top-level handler does.
    std::string text = thrownMessage([&] {
        FileStream s;
        s.open(path.c_str(), StreamRead);
    });
    EXPECT_EQ(text, "File: " + path + " could not be opened");
    FileRangeStream r;
    EXPECT_EQ(thrownMessage([&] { r.open(path.c_str(), StreamRead, 0, 1); }), "File: " + path + " could not be opened");
    EXPECT_FALSE(r.isOpen());
}

// The stream covers bytes 20 to 29 of a 100-byte file, so position p reads the value 20 + p. It is
// declared after the directory and therefore destroyed before it.
class RangeStream : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "pack", counting(100));
        s.open((dir / "pack").c_str(), StreamRead, 20, 10);
    }
    TempDir dir;
    FileRangeStream s;
};

TEST_F(RangeStream, ReadsItsRangeAndNoMore) {
    // One element more than the range holds, so that the refused eleven-byte read below is given a
    // buffer large enough for its request.
    uint8_t buffer[11] = {};
    s.read(buffer, 10);
    EXPECT_EQ(buffer[0], 20);
    EXPECT_EQ(buffer[9], 29);
    EXPECT_EQ(s.tell(), 10);
    // The byte with value 30 does exist in the file; the range check refuses it and leaves the
    // position at 10.
    EXPECT_EQ(thrownMessage([&] { s.readByte(); }), "Invalid operation: read out of bounds");
    EXPECT_EQ(s.tell(), 10);
    s.seek(0, StreamBegin);
    EXPECT_EQ(thrownMessage([&] { s.read(buffer, 11); }), "Invalid operation: read out of bounds");
    EXPECT_EQ(s.readByte(), 20);  // the refused read did not move the file
}

TEST_F(RangeStream, SeeksWithinTheRangeOnly) {
    // Positions 0 to 10 are valid, the end itself included. From here a step of 1 forward, by
    // either origin, would give 11 and is refused, and a refused seek throws instead of returning
    // a code as FileStream does for the file's own refusal.
    s.seek(0, StreamEnd);
    EXPECT_EQ(s.tell(), 10);
    EXPECT_EQ(thrownMessage([&] { s.seek(1, StreamEnd); }), "Invalid operation: seek out of bounds");
    EXPECT_EQ(thrownMessage([&] { s.seek(-1, StreamBegin); }), "Invalid operation: seek out of bounds");
    EXPECT_EQ(thrownMessage([&] { s.seek(11, StreamBegin); }), "Invalid operation: seek out of bounds");
    EXPECT_EQ(thrownMessage([&] { s.seek(1, StreamCurrent); }), "Invalid operation: seek out of bounds");
    // The positions run 0, then 1 after the read, 7 after the relative seek and 8 after reading
    // 27. The two absolute seeks then read at 3 and at 10 - 2 = 8, which leaves the stream at 9
    // for the unknown origin to keep.
    s.seek(-10, StreamEnd);
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(s.readByte(), 20);
    s.seek(6, StreamCurrent);
    EXPECT_EQ(s.readByte(), 27);
    s.seek(3, StreamBegin);
    EXPECT_EQ(s.readByte(), 23);
    s.seek(-2, StreamEnd);
    EXPECT_EQ(s.readByte(), 28);
    s.seek(5, 7);  // an unknown origin does nothing
    EXPECT_EQ(s.tell(), 9);
}

TEST_F(RangeStream, EndOfDataIsTheRangesEndOrTheFiles) {
    EXPECT_FALSE(s.atEnd());
    s.seek(0, StreamEnd);
    EXPECT_TRUE(s.atEnd());  // 70 more bytes in the file belong to other entries
    EXPECT_EQ(s.tell(), 10);
    FileRangeStream tail;
    // This range, 95 to 99, ends exactly where the file does, so both limits meet.
    tail.open((dir / "pack").c_str(), StreamRead, 95, 5);
    tail.seek(0, StreamEnd);
    EXPECT_TRUE(tail.atEnd());
}

TEST_F(RangeStream, WritesStayInsideAndNeverGrow) {
    FileRangeStream w;
    // The range is bytes 50 to 53. Three bytes and one more fill it, and the fifth is refused even
    // though the file goes on.
    w.open((dir / "pack").c_str(), StreamRead | StreamWrite, 50, 4);
    const uint8_t b[] = {0xA0, 0xA1, 0xA2};
    w.write(b, 3);
    w.writeByte(0xA3);
    EXPECT_EQ(thrownMessage([&] { w.writeByte(0); }), "Invalid operation: write out of bounds");
    EXPECT_EQ(w.size, 4);
    w.seek(0, StreamBegin);
    EXPECT_EQ(w.readByte(), 0xA0);
    w.close();
    Bytes after = readFile(dir / "pack");
    EXPECT_EQ(after.size(), 100u);
    // Offsets 49 and 54 are the neighbours on either side of the range and must keep their
    // counting values.
    EXPECT_EQ(after[49], 49);
    EXPECT_EQ(after[53], 0xA3);
    EXPECT_EQ(after[54], 54);

    // A refused write has already counted its bytes, as the range check passed.
    const uint8_t two[] = {1, 2};
    // The fixture's stream is open for reading only and stands at 0. Two bytes fit its range of
    // ten, so the missing flag is what stops them, after the position has become 2.
    EXPECT_EQ(thrownMessage([&] { s.write(two, 2); }), "Invalid operation: write");
    EXPECT_EQ(s.tell(), 2);
}

TEST(FileRangeStream, ShortFileUnderTheRangeFailsReading) {
    TempDir dir;
    writeFile(dir / "f", counting(10));
    FileRangeStream s;
    // Opening accepts a range, 8 to 12, that runs past the ten-byte file. The read then passes the
    // range check but finds just two bytes, so the message is the file's error and not the bounds
    // one.
    s.open((dir / "f").c_str(), StreamRead, 8, 5);
    uint8_t b[5];
    EXPECT_EQ(thrownMessage([&] { s.read(b, 5); }), "Error reading");
}
