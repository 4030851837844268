// A software device installed on a small frame, with helpers that hand screen-space polygons to
// the stages begin chose and read pixels and depth words back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "render3d/Rasteriser.h"
#include "render3d/RenderDevice.h"
#include "render3d/SoftwareDevice.h"

namespace R3dTest {

using namespace Manta;

// Screen-space corner: x, y in pixels, z the perspective divisor, u, v in texels.
struct Corner {
    float x, y, z = 2, u = 0, v = 0;
};

class DeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t Background32 = 0x00102030;

    void install(uint32_t code, uint32_t width = 320, uint32_t height = 240) {
        initTables();
        frame.create(width, height, code);
        installSoftwareDevice(device, frame);
        frame.clear(background());
    }
    void SetUp() override { install(Argb8888); }

    uint32_t background() const { return frame.format.bytesPerPixel == 2 ? 0x1234u : Background32; }

    uint32_t pixel(int x, int y) const {
        const uint8_t* p = frame.row(uint32_t(y)) + size_t(x) * frame.format.bytesPerPixel;
        if (frame.format.bytesPerPixel == 2) return uint32_t(p[0] | p[1] << 8);
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    void setPixel(int x, int y, uint32_t value) {
        uint8_t* p = frame.row(uint32_t(y)) + size_t(x) * frame.format.bytesPerPixel;
        std::memcpy(p, &value, frame.format.bytesPerPixel);
    }
    // Every pixel of the frame from a list in rows.
    void setPixels(const std::vector<uint32_t>& all) {
        size_t i = 0;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) setPixel(int(x), int(y), all[i++]);
    }
    uint32_t& depthWord(int x, int y) { return softwareDevice.depthBuffer[size_t(y) * frame.width + x]; }

    int countChanged() const {
        int n = 0;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) n += pixel(int(x), int(y)) != background();
        return n;
    }

    // Hands a screen polygon to what follows the entry stage (edge clipping, then the polygon
    // routine), as if it had just been projected.
    void drawScreen(std::initializer_list<Corner> corners) { drawScreen(std::vector<Corner>(corners)); }
    void drawScreen(const std::vector<Corner>& corners) {
        std::vector<Vertex> vertices(corners.size());
        std::vector<Vertex*> list;
        size_t i = 0;
        for (const Corner& c : corners) {
            Vertex& v = vertices[i++];
            v.x = c.x, v.y = c.y, v.z = c.z, v.u = c.u, v.v = c.v, v.edge = 1;
            list.push_back(&v);
        }
        softwareDevice.routing.nextAfterEntry(int(list.size()), list.data());
    }

    void begin(int attributes, int kind = PrimTriangles) {
        device.setRenderAttributes(attributes);
        device.begin(kind);
    }

    void setColor(float r, float g, float b) {
        const float rgb[3] = {r, g, b};
        device.setColor(rgb);
    }

    Bitmap frame;
    RenderDevice device{};
};

}  // namespace R3dTest
