// Tests of the pack file: the directory list, building and rewriting a pack, reading entries
// back, and refusing damaged packs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "app/Tables.h"
#include "files/Curve.h"
#include "files/FileManager.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

// Assembles a little-endian 32-bit value. The casts come before the shifts, so a top byte of 0x80
// or more does not overflow an int. There is no bounds check: at + 3 must lie inside b.
uint32_t word(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The pattern steps by 7 modulo 256 and repeats after 256 bytes, so data read back a few bytes off
// its place does not compare equal: seed 1 gives 1, 8, 15.
Bytes filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Reads s.size bytes from the current position, so the stream must still stand at its start. An
// empty entry skips the read, since data() of an empty vector may be null.
Bytes readAll(FileRangeStream& s) {
    Bytes b(size_t(s.size));
    if (!b.empty()) s.read(b.data(), s.size);
    return b;
}

// googletest builds a new fixture for each test, so each one works in its own temporary directory
// and no pack carries over.
class Pack : public ::testing::Test {
protected:
    void SetUp() override { initTables(); }

    // A pack of three entries, written and closed.
    void makeThree() {
        FileManager files;
        files.createPack(path.c_str());
        files.addEntry("ALPHA.BMP", one.data(), int32_t(one.size()));
        files.addEntry("beta.pcx", two.data(), int32_t(two.size()));
        // An entry without bytes takes no room in the data area: its start equals the end of the
        // data.
        files.addEntry("Gamma", three.data(), int32_t(three.size()));
        files.closePack();
    }

    // Every file in the pack's directory: a pack written under a temporary name leaves none behind.
    size_t filesBeside() const {
        return size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }

    // Must be declared before path, whose initialiser uses it.
    TempDir dir;
    std::string path = dir / "data.pak";
    // The sizes fix the offsets that the tests below use as plain numbers: after a 38-byte header
    // the entries start at 38, 1038 and 1500, and the data ends at 1500.
    Bytes one = filled(1000, 1), two = filled(462, 2), three = filled(0, 3);
};

}  // namespace

TEST(PackEntryList, CursorCurrentAdvanceAndRemove) {
    PackEntryList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(thrownMessage([&] { list.current(); }), "Empty List");
    EXPECT_EQ(thrownMessage([&] { list.advance(); }), "Empty List");
    EXPECT_EQ(thrownMessage([&] { list.remove(); }), "Empty List");
    for (uint32_t i = 0; i < 3; ++i) {
        PackEntry e = {};
        std::snprintf(e.name, sizeof e.name, "E%u", i);
        e.start = 100 * i;
        list.append(e);
    }
    EXPECT_EQ(list.count(), 3);
    // The checks start from an explicit rewind, so they do not depend on where appending leaves
    // the cursor.
    list.rewind();
    EXPECT_STREQ(list.current().name, "E0");
    list.advance();
    list.advance();
    EXPECT_STREQ(list.current().name, "E2");
    // Removing the last entry moves the cursor back: the current entry is then the new last.
    list.remove();
    EXPECT_EQ(list.count(), 2);
    EXPECT_STREQ(list.current().name, "E1");
    // Stepping off the last entry is allowed. It is reading there that throws, with "Empty List"
    // although two entries remain.
    list.advance();
    EXPECT_EQ(thrownMessage([&] { list.current(); }), "Empty List");
    list.rewind();
    // Removing an entry that has a successor leaves the cursor on that successor, here E1 after E0
    // goes.
    list.remove();
    EXPECT_STREQ(list.current().name, "E1");
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(Pack, ADescriptionAheadOfOtherEntriesEndsAtItsOwnEnd) {
    const char curve[] = "dim 1\ninterp linear\nwrapping clamp\n\n0 0\n3000 1\n";
    {
        FileManager files;
        files.createPack(path.c_str());
        // The size leaves out the terminating zero, so the bytes of after.bmp follow the last line
        // of text directly. A parser that read past its entry would run into them.
        files.addEntry("fade.mcv", curve, int32_t(sizeof curve - 1));
        files.addEntry("after.bmp", one.data(), int32_t(one.size()));
        files.closePack();
    }
    FileManager files;
    files.openPack(path.c_str());
    Curve fade;
    // The curve was stored as fade.mcv and is asked for without the extension.
    files.loadCurve("fade", fade);
    // Halfway between the points (0, 0) and (3000, 1), linear interpolation gives 0.5.
    EXPECT_FLOAT_EQ(fade.value(1500, 0), 0.5f);
}

TEST_F(Pack, NoPackOpenFindsNothing) {
    FileManager files;
    EXPECT_FALSE(files.packOpen);
    EXPECT_EQ(files.directory.count(), 0);
    EXPECT_EQ(files.openEntry("anything"), nullptr);
    // The magic is in the header from construction, before a pack is created or opened. The 30
    // bytes are 29 characters and the closing 0x1A, without the literal's zero.
    EXPECT_EQ(std::memcmp(files.header.magic, "MANTA VirtualFileSystem v1.00\x1A", 30), 0);
}

TEST_F(Pack, CloseWritesDirectoryTrailerCountAndChecksum) {
    makeThree();
    Bytes pack = readFile(path);
    // Header of 38 bytes: magic at 0, entry count at 30, checksum at 34. The data of the first two
    // entries follows and ends at 1500; the third adds nothing.
    const size_t dataEnd = 38 + 1000 + 462;
    // Three directory records of 136 bytes and a 4-byte trailer bring the file to 1500 + 408 + 4 =
    // 1912 bytes.
    ASSERT_EQ(pack.size(), dataEnd + 3 * 136 + 4);
    EXPECT_EQ(std::memcmp(pack.data(), "MANTA VirtualFileSystem v1.00\x1A", 30), 0);
    EXPECT_EQ(word(pack, 30), 3u);
    // The trailer holds its own offset, 1908 here, which is also where the directory ends.
    EXPECT_EQ(word(pack, pack.size() - 4), pack.size() - 4);
    // zlib serves as an independent check of the stored value. The sum runs from byte 38 to the
    // end of the file, so it covers data, directory and trailer but not the header that holds it.
    const uint32_t zlibCrc = uint32_t(::crc32(0L, pack.data() + 38, uInt(pack.size() - 38)));
    EXPECT_EQ(word(pack, 34), zlibCrc);
    // Entries in data order, each with its start, and the data where the starts say.
    EXPECT_STREQ(reinterpret_cast<const char*>(&pack[dataEnd]), "ALPHA.BMP");
    // In a directory record the start follows a name field of 128 bytes.
    EXPECT_EQ(word(pack, dataEnd + 128), 38u);
    EXPECT_EQ(word(pack, dataEnd + 136 + 128), 1038u);
    EXPECT_EQ(word(pack, dataEnd + 272 + 128), 1500u);
    EXPECT_EQ(Bytes(pack.begin() + 1038, pack.begin() + 1500), two);
}

TEST_F(Pack, EntriesReadBackWithoutRegardToCase) {
    makeThree();
    FileManager files;
    files.openPack(path.c_str());
    EXPECT_TRUE(files.packOpen);
    EXPECT_EQ(files.dataEnd, 1500);
    EXPECT_EQ(files.directory.count(), 3);

    auto first = files.openEntry("alpha.bmp");
    ASSERT_NE(first, nullptr);
    // The size follows from the starts: the next entry begins at 1038, and 1038 - 38 = 1000.
    EXPECT_EQ(first->size, 1000);
    EXPECT_EQ(readAll(*first), one);
    // The first stream is still alive here, so two entries of one pack are open together.
    auto second = files.openEntry("BETA.PCX");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size, 462);  // up to dataEnd
    EXPECT_EQ(readAll(*second), two);
    // A stream carries the name of the pack file, not that of the entry.
    EXPECT_STREQ(second->name, path.c_str());
    auto empty = files.openEntry("gamma");
    // An empty entry gives a stream of size 0, which keeps it apart from a name that is not found
    // and gives null.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0);

    // The whole name has to match: neither a name without its extension nor one with a trailing
    // backslash finds the entry.
    EXPECT_EQ(files.openEntry("beta"), nullptr);
    EXPECT_EQ(files.openEntry("beta.pcx\\"), nullptr);
}

TEST_F(Pack, ClosingAnUnchangedPackLeavesItAsItWas) {
    makeThree();
    const Bytes before = readFile(path);
    FileManager files;
    // Opened for writing on purpose: closing without an add must not alter a byte even when
    // writing is allowed.
    files.openPack(path.c_str(), StreamRead | StreamWrite);
    files.closePack();
    EXPECT_FALSE(files.packOpen);
    EXPECT_EQ(readFile(path), before);
}

TEST_F(Pack, AddingToAnExistingPackRewritesIt) {
    makeThree();
    writeFile(dir / "extra.tga", filled(77, 9));
    {
        FileManager files;
        files.openPack(path.c_str(), StreamRead | StreamWrite);
        files.addFile((dir / "extra.tga").c_str(), "extra.tga");
        // Added bytes can be read before the pack is closed.
        auto added = files.openEntry("EXTRA.TGA");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(readAll(*added), filled(77, 9));
        // Duplicates are recognised without regard to case. The refused add leaves the pack
        // usable, and the count of 4 below shows that it left no entry behind.
        EXPECT_EQ(thrownMessage([&] { files.addEntry("Alpha.bmp", one.data(), 1); }),
                  "FileManager: Entry already in pack");
    }  // the destructor closes and rewrites
    Bytes pack = readFile(path);
    EXPECT_EQ(word(pack, 30), 4u);
    EXPECT_EQ(word(pack, 34), uint32_t(::crc32(0L, pack.data() + 38, uInt(pack.size() - 38))));
    FileManager files;
    files.openPack(path.c_str());
    EXPECT_EQ(files.directory.count(), 4);
    auto first = files.openEntry("Alpha.Bmp");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(readAll(*first), one);
    auto gamma = files.openEntry("gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->size, 0);  // still ends where the next entry starts
    auto added = files.openEntry("extra.tga");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(readAll(*added), filled(77, 9));
}

TEST_F(Pack, AddingNeedsAPackOpenForWriting) {
    makeThree();
    FileManager files;
    EXPECT_EQ(thrownMessage([&] { files.addEntry("x", one.data(), 1); }), "FileManager: Pack not open for adding");
    files.openPack(path.c_str());
    // Without flags a pack is opened for reading, so adding is refused just as with no pack open.
    EXPECT_EQ(thrownMessage([&] { files.addEntry("x", one.data(), 1); }), "FileManager: Pack not open for adding");
    // 128 characters would fill the name field and leave no room for a terminating zero.
    const std::string tooLong(128, 'n');
    // Opening again for writing makes the name the one thing left to object to.
    files.openPack(path.c_str(), StreamRead | StreamWrite);
    EXPECT_EQ(thrownMessage([&] { files.addEntry(tooLong.c_str(), one.data(), 1); }), "FileManager: Bad parameters");
}

TEST_F(Pack, DamagedPacksAreRefused) {
    makeThree();
    const Bytes good = readFile(path);
    const std::string expected = "FileManager: Bad file data format: " + path;
    // The damages fall on different checks. Byte 500 lies in the first entry's data. Byte 1503 is
    // the H of ALPHA.BMP, and flipping 0x20 changes just its case, which a lookup would not notice
    // but the checksum does. Magic and count lie before byte 38, outside the checksum, and need
    // checks of their own.
    struct Damage {
        const char* what;
        void (*apply)(Bytes&);
    } damages[] = {
        {"data byte", [](Bytes& b) { b[500] ^= 1; }},
        {"directory byte", [](Bytes& b) { b[1500 + 3] ^= 0x20; }},
        {"magic", [](Bytes& b) { b[0] = 'm'; }},
        {"trailer", [](Bytes& b) { b[b.size() - 4] += 1; }},
        {"count", [](Bytes& b) { b[30] = 200; }},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 1); }},
        {"tiny", [](Bytes& b) { b.resize(20); }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    for (const Damage& damage : damages) {
        // Each round starts from the undamaged bytes, so damages do not add up.
        Bytes bad = good;
        damage.apply(bad);
        writeFile(path, bad);
        FileManager files;
        EXPECT_EQ(thrownMessage([&] { files.openPack(path.c_str()); }), expected) << damage.what;
        // A refused pack must leave the manager as if none were open, with no entry reachable,
        // even if the damage lies elsewhere.
        EXPECT_FALSE(files.packOpen) << damage.what;
        EXPECT_EQ(files.openEntry("alpha.bmp"), nullptr) << damage.what;
    }
}

TEST_F(Pack, EntriesOutOfOrderAreRefusedEvenWithAGoodChecksum) {
    makeThree();
    Bytes b = readFile(path);
    // Second entry's start beyond the data area; checksum recomputed so only the directory is wrong.
    const size_t at = 1500 + 136 + 128;
    // The start was 1038, or 0x040E, with its two upper bytes zero. It becomes 0xFFFF = 65535, far
    // beyond the data end at 1500.
    b[at] = 0xFF;
    b[at + 1] = 0xFF;
    // Must come after the damage, over the same range from byte 38 on. The two-argument call is
    // not zlib's function, which takes three. The loop stores the result low byte first.
    const uint32_t crc = crc32(b.data() + 38, b.size() - 38);
    for (int i = 0; i < 4; ++i) b[34 + i] = uint8_t(crc >> (8 * i));
    writeFile(path, b);
    FileManager files;
    EXPECT_EQ(thrownMessage([&] { files.openPack(path.c_str()); }), "FileManager: Bad file data format: " + path);
}

// A pack is changed only by a complete, checked rewrite: whatever ends an add or a create early
// leaves the pack that was there (or no file at all) byte for byte.
TEST_F(Pack, AnAddThatEndsEarlyLeavesTheOldPackAsItWas) {
    makeThree();
    const Bytes before = readFile(path);
    // 262144 bytes, well over the file size limit set further down.
    const Bytes big = filled(256 * 1024, 5);
    writeFile(dir / "second.bmp", big);

    // An exception while adding unwinds the FileManager: nothing is committed.
    EXPECT_THROW(
        {
            FileManager files;
            files.openPack(path.c_str(), StreamRead | StreamWrite);
            files.addFile((dir / "second.bmp").c_str(), "second.bmp");
            files.addFile((dir / "missing.bmp").c_str(), "missing.bmp");
        },
        Exception);
    EXPECT_EQ(readFile(path), before);

    // A file size limit reached while writing: "Error writing" from the add or from the close.
    {
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process. With the signal ignored, a write beyond the limit
        // fails with an error that the stream can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old;
        // Lowers just the soft limit, so the old value can be restored without privileges. It
        // comes to 1912 + 4096 = 6008 bytes: room for the old pack, not for the added entry.
        limit.rlim_cur = before.size() + 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // The message is kept and compared after limit and signal are restored, so that neither
        // affects the rest of the test.
        const std::string message = thrownMessage([&] {
            FileManager files;
            files.openPack(path.c_str(), StreamRead | StreamWrite);
            files.addEntry("second.bmp", big.data(), int32_t(big.size()));
            files.closePack();
        });
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(message, "Error writing");
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(filesBeside(), 2u);  // the pack and second.bmp: no temporary left

    // A kill between writing the new bytes and closing the pack.
    EXPECT_EXIT(
        {
            FileManager files;
            files.openPack(path.c_str(), StreamRead | StreamWrite);
            files.addEntry("second.bmp", big.data(), int32_t(big.size()));
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // SIGKILL ran no destructor in the child process, so the old pack survives without any
    // cleanup.
    EXPECT_EQ(readFile(path), before);
    FileManager files;
    files.openPack(path.c_str());
    EXPECT_EQ(files.directory.count(), 3);
}

TEST_F(Pack, ACreateThatFailsLeavesTheOldFileOrNone) {
    makeThree();
    const Bytes before = readFile(path);
    const std::string fresh = dir / "fresh.pak";
    // One target exists already and the other does not. In both rounds an entry is added
    // successfully before the missing file throws.
    for (const std::string& target : {path, fresh}) {
        EXPECT_THROW(
            {
                FileManager files;
                files.createPack(target.c_str());
                files.addEntry("one", one.data(), int32_t(one.size()));
                files.addFile((dir / "missing").c_str(), "missing");
            },
            Exception)
            << target;
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(filesBeside(), 1u);
}

TEST_F(Pack, ATargetThatIsNoRegularFileIsRefused) {
    FileManager files;
    const std::string message = thrownMessage([&] { files.createPack(dir.path().c_str()); });
    // Searches for the text instead of comparing the whole message, so other words around it do
    // not matter.
    EXPECT_NE(message.find("Unable to write to: " + dir.path()), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_NE(thrownMessage([&] { files.createPack((dir / "no/such/dir.pak").c_str()); }).find("Unable to write to"),
              std::string::npos);
    // This test never calls makeThree, so a single file here would be a leftover of the refused
    // creates.
    EXPECT_EQ(filesBeside(), 0u);
}

// Entries are read-only streams whatever flags the pack was opened with: create flags would
// truncate the pack, write flags would let a reader change it behind its checksum.
TEST_F(Pack, EntriesAreOpenedForReadingWhateverThePackFlags) {
    makeThree();
    const Bytes before = readFile(path);
    const int32_t flagSets[] = {StreamRead | StreamCreate, StreamRead | StreamWrite,
                                StreamRead | StreamWrite | StreamCreate, StreamWrite};
    for (int32_t flags : flagSets) {
        {
            FileManager files;
            files.openPack(path.c_str(), flags);
            auto entry = files.openEntry("alpha.bmp");
            ASSERT_NE(entry, nullptr) << flags;
            EXPECT_EQ(entry->flags, StreamRead) << flags;
            EXPECT_EQ(readAll(*entry), one) << flags;
            // readAll left the stream at its end. Back at the start, a write that got through
            // would hit the entry's first byte and show in the comparison below.
            entry->seek(0, StreamBegin);
            EXPECT_EQ(thrownMessage([&] { entry->write("x", 1); }), "Invalid operation: write") << flags;
        }
        // Compared after the block, so that whatever the manager's destructor does to the file is
        // included.
        EXPECT_EQ(readFile(path), before) << flags;
    }
}

// The directory is indexed once: a pack of many entries is built and read back in linear time
// (with a scan of the directory per entry, 20000 entries took over four minutes).
TEST_F(Pack, ThousandsOfEntriesAreAddedAndFound) {
    constexpr int count = 5000;
    char name[32];
    {
        FileManager files;
        files.createPack(path.c_str());
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "entry%05d.bin", i);
            // The byte wraps after 255, so entry 300 holds 44; the check below masks with 0xFF to
            // match.
            const uint8_t byte = uint8_t(i);
            files.addEntry(name, &byte, 1);
        }
        EXPECT_EQ(thrownMessage([&] { files.addEntry("ENTRY00042.BIN", name, 1); }),
                  "FileManager: Entry already in pack");
        files.closePack();
    }
    FileManager files;
    files.openPack(path.c_str());
    ASSERT_EQ(files.directory.count(), count);
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // Odd entries are looked up in capitals, so the index has to ignore case over the whole
        // directory.
        std::snprintf(name, sizeof name, i % 2 ? "ENTRY%05d.BIN" : "entry%05d.bin", i);
        auto entry = files.openEntry(name);
        // Hits are counted and compared once, so a broken lookup gives one failure instead of
        // thousands.
        if (entry && entry->size == 1 && entry->readByte() == (i & 0xFF)) ++found;
    }
    EXPECT_EQ(found, count);
    auto last = files.openEntry("entry04999.bin");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->size, 1);  // the last entry ends where the directory begins
}
