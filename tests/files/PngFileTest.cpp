// PNG saving: a picture reaches its file whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/PngFile.h"

namespace {

// Binary mode keeps the bytes unchanged for the comparison. A file that can't be opened gives an
// empty string, which matches no expected text here.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PngFile, AFailedSaveLeavesTheOldFileAndAGoodOneReadsBack) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("png-save-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "shot.png").string();
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // writePng runs.
    std::ofstream(path) << "an earlier screenshot";

    const uint32_t pixels[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x123456};
    EXPECT_FALSE(Manta::writePng(path, 0, 2, pixels, 3));  // libpng refuses a zero width
    EXPECT_EQ(contents(path), "an earlier screenshot");
    // One entry means that the refused save left no second file, such as a partial one, beside the
    // old picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    ASSERT_TRUE(Manta::writePng(path, 3, 2, pixels, 3));
    Manta::RgbPicture back;
    ASSERT_TRUE(Manta::readPng(path, back));
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 6), back.pixels);
    fs::remove_all(dir);
}

}  // namespace
