// PNG pictures in and out: recordings, golden frames and test pictures, as 0x00RRGGBB pixels.
//
// writePng saves a console's picture (Console::picture()) as a screenshot; readPng and psnr
// compare pictures in tests. PNG is no resource format: FileManager does not read it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Manta {

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows packed

    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Writes an 8-bit RGB PNG from rows of 0x00RRGGBB pixels `stride` pixels apart; a lower
// compression level trades file size for speed. The file is written under a temporary name and
// renamed over `path` at the end, so a failure leaves what was there. Returns false when the
// file cannot be written.
bool writePng(const std::string& path, int width, int height, const uint32_t* pixels, int stride,
              int compressionLevel = 6);
bool writePng(const std::string& path, const RgbPicture& picture);

// Reads any PNG as 8-bit RGB (alpha dropped, palettes and grey expanded). Returns false when
// the file is missing or is not a PNG.
bool readPng(const std::string& path, RgbPicture& picture);

// Peak signal-to-noise ratio over the three channels; infinity for equal pictures, 0 for
// pictures of different sizes.
double psnr(const RgbPicture& a, const RgbPicture& b);

// |a − b| per channel, scaled ×4 so small differences show.
RgbPicture differencePicture(const RgbPicture& a, const RgbPicture& b);

}  // namespace Manta
