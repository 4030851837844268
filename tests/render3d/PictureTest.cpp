// Reference picture: a textured, depth-tested cube and a fan of additive sprites on a 320 × 240
// frame, compared with the committed golden PNG by PSNR. A failing (or missing) comparison
// writes the actual picture and a difference image into the build tree.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/PngFile.h"
#include "tests/render3d/DeviceFixture.h"

namespace R3dTest {
namespace {

class PictureTest : public DeviceTest {
protected:
    RgbPicture picture() const {
        RgbPicture out;
        out.width = int(frame.width), out.height = int(frame.height);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) out.pixels.push_back(pixel(x, y) & 0xFFFFFF);
        return out;
    }

    // Both windings of a quad: the back faces lose the depth test, the sprites face the eye.
    void quad(const float (&corners)[4][3], const float (&uv)[4][2]) {
        for (int order : {0, 1}) {
            Vertex v[4];
            for (int i = 0; i < 4; ++i) {
                const int k = order ? 3 - i : i;
                v[i].x = corners[k][0], v[i].y = corners[k][1], v[i].z = corners[k][2];
                v[i].u = uv[k][0], v[i].v = uv[k][1];
                device.vertex(&v[i]);
            }
        }
    }

    void drawScene() {
        const float clearRgb[3] = {0.05f, 0.07f, 0.15f};
        device.setClearColor(clearRgb);
        device.clear(ClearColorFlag | ClearDepthFlag);
        device.matrixMode(MatrixProjection);
        device.loadIdentity();
        device.perspective(60, 1, 65000);

        // Cube: rotated about two axes, 7 units in front of the eye.
        Bitmap checker(64, 64, Argb8888);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t on = ((x >> 3) ^ (y >> 3)) & 1;
                const uint32_t value = on ? (0x00F0C040 - (y << 1)) : (0x002050A0 + (x << 9));
                std::memcpy(checker.row(y) + 4 * x, &value, 4);
            }
        checker.setName("checker");
        int checkerName, spriteName;
        device.genTexture(&checkerName);
        device.uploadTexture(checkerName, &checker);

        const float a = 0.6f, b = 0.45f;
        Matrix rotation;
        rotation[0] = std::cos(a), rotation[2] = std::sin(a);
        rotation[6] = -std::sin(a), rotation[8] = std::cos(a);
        Matrix tilt;
        tilt[4] = std::cos(b), tilt[5] = -std::sin(b);
        tilt[7] = std::sin(b), tilt[8] = std::cos(b);
        device.matrixMode(MatrixModelView);
        device.loadIdentity();
        device.translate(0, 0, -7);
        device.multMatrix(&tilt);
        device.multMatrix(&rotation);
        device.bindTexture(checkerName);
        device.setRenderAttributes(0xD000);
        device.begin(PrimQuads);
        const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {-1.0f, 1.0f}) {
                float c[4][3];
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const float su[4] = {-1, -1, 1, 1}, sv[4] = {-1, 1, 1, -1};
                for (int i = 0; i < 4; ++i) c[i][axis] = side, c[i][u] = su[i], c[i][v] = sv[i];
                quad(c, uv);
            }
        device.end();

        // A fan of additive sprites in eye space (no depth test, as the production draws them), the
        // outermost ones leaving the picture.
        Bitmap blob(32, 32, Argb8888);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
                const float glow = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f);
                const uint32_t level = uint32_t(glow * glow * 200.0f);
                const uint32_t value = level << 16 | (level * 3 / 4) << 8 | level / 3;
                std::memcpy(blob.row(y) + 4 * x, &value, 4);
            }
        device.genTexture(&spriteName);
        device.uploadTexture(spriteName, &blob);
        device.loadIdentity();
        device.bindTexture(spriteName);
        device.setRenderAttributes(0x41000);
        device.begin(PrimQuads);
        for (int i = 0; i < 16; ++i) {
            const float angle = -1.3f + float(i) * 0.19f;
            const float r = 3.2f + 0.15f * float(i);
            const float x = r * std::sin(angle), y = -1.5f + r * std::cos(angle) * 0.6f, z = -5.0f - float(i % 5) * 1.1f;
            const float s = 0.7f;
            const float c[4][3] = {{x - s, y + s, z}, {x - s, y - s, z}, {x + s, y - s, z}, {x + s, y + s, z}};
            quad(c, uv);
        }
        device.end();
    }
};

TEST_F(PictureTest, TexturedCubeAndSpriteFanMatchTheReference) {
    drawScene();
    const RgbPicture actual = picture();
    const std::string golden = std::string(BRISAS_TEST_DATA) + "/render3d/cube_and_sprites.png";
    const std::string out = std::string(BRISAS_BINARY_DIR) + "/render3d_cube_and_sprites";
    RgbPicture expected;
    if (!readPng(golden, expected)) {
        writePng(out + ".actual.png", actual);
        FAIL() << "no reference picture " << golden << "; the actual one is " << out << ".actual.png";
    }
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    const double quality = psnr(actual, expected);
    if (quality < 40.0) {
        writePng(out + ".actual.png", actual);
        writePng(out + ".diff.png", differencePicture(actual, expected));
        FAIL() << "PSNR " << quality << " dB below 40 dB; see " << out << ".actual.png and .diff.png";
    }
}

// The same scene on a 16-bit target draws inside the frame and covers the cube's area.
TEST_F(PictureTest, SixteenBitTargetDrawsTheSameScene) {
    install(Rgb565);
    drawScene();
    EXPECT_NE(pixel(160, 120), pixel(2, 2));
    EXPECT_GT(countChanged(), 10000);
}

}  // namespace
}  // namespace R3dTest
