// Draws every picture of the show onto a 320 × 240 frame with the mode, areas and table entry its
// scene uses, and lays the frames out on one labelled sheet, written as a PNG.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "files/BitmapFont.h"
#include "files/FileManager.h"
#include "files/PngFile.h"

using namespace Manta;

namespace {

// In pixels. A cell is 328 wide and 262 high: the tile, one margin, and above the tile a 14-pixel
// band for its caption.
constexpr int tileWidth = 320, tileHeight = 240, margin = 8, label = 14, columns = 4;

// One picture drawn onto a frame. Both areas are fractions, the source of the picture and the
// destination of the frame, so a whole area stretches a picture of any size over the frame.
struct Layer {
    const char* name;
    int32_t mode;
    AreaF source;
    AreaF dest;
    uint16_t entry0;  // reciprocalTable[0] while the layer is drawn
};

// Layers are drawn in list order, so the background comes first and the picture the caption names
// comes last.
struct Tile {
    const char* caption;
    std::vector<Layer> layers;
};

constexpr AreaF whole{0, 0, 1, 1};
constexpr AreaF leftHalf{0, 0, 0.5f, 1};

class Sheet {
public:
    Sheet(FileManager& files, int tiles) : files_(files) {
        // Rounds up so a part-filled last row still gets its space: 17 tiles give (17 + 3) / 4 = 5
        // rows.
        const int rows = (tiles + columns - 1) / columns;
        sheet_.create(columns * (tileWidth + margin) + margin, rows * (tileHeight + margin + label) + margin, 129);
        sheet_.clear(0x00101418u);
        files_.loadFont("system", font_);
        // The strip is prepared against the sheet, not a frame, because captions are drawn
        // straight onto the sheet.
        font_.strip.prepare(sheet_);
    }

    // Composes the layers on a frame of their own, then copies the finished frame into the next
    // free cell, so layer areas never need to know where the tile lies.
    void add(const Tile& tile) {
        Bitmap frame(tileWidth, tileHeight, 129);
        for (const Layer& layer : tile.layers) {
            Bitmap picture;
            files_.loadBitmap(layer.name, picture);
            picture.prepare(frame);
            picture.drawMode = layer.mode;
            picture.setArea(Bitmap::SourceAreaKind, layer.source.x, layer.source.y, layer.source.w, layer.source.h);
            picture.setArea(Bitmap::DestAreaKind, layer.dest.x, layer.dest.y, layer.dest.w, layer.dest.h);
            // The table is global and keeps the previous layer's value, so the entry is set before
            // every draw.
            reciprocalTable[0] = layer.entry0;
            picture.draw(frame);
        }
        // Cells fill left to right, then down: the sixth tile (count_ 5) gets x = 8 + 328 = 336
        // and y = 8 + 262 = 270, with its frame 14 pixels lower at 284.
        const int x = margin + (count_ % columns) * (tileWidth + margin);
        const int y = margin + (count_ / columns) * (tileHeight + margin + label);
        frame.setArea(Bitmap::DestAreaKind, float(x) / sheet_.width, float(y + label) / sheet_.height,
                      float(tileWidth) / sheet_.width, float(tileHeight) / sheet_.height);
        frame.draw(sheet_);
        write(tile.caption, x, y + 2);
        ++count_;
    }

    bool save(const std::string& path) {
        return writePng(path, int(sheet_.width), int(sheet_.height), reinterpret_cast<const uint32_t*>(sheet_.pixels()),
                        int(sheet_.width));
    }

private:
    // Text in the show's own font: each glyph is its slice of the strip.
    void write(const char* text, int x, int y) {
        Bitmap& strip = font_.strip;
        for (const char* c = text; *c; ++c) {
            // Plain char may be signed; without the cast a byte above 127 could become a negative
            // index.
            const auto code = uint8_t(*c);
            const int start = font_.glyphStart[code], size = font_.glyphSize[code];
            // A character without a glyph draws nothing but still takes up its 7 pixels below.
            if (start >= 0 && size != BitmapFont::noSize) {
                strip.setArea(Bitmap::SourceAreaKind, float(start) / strip.width, 0, float(size) / strip.width, 1);
                strip.setArea(Bitmap::DestAreaKind, float(x) / sheet_.width, float(y) / sheet_.height,
                              float(size) / sheet_.width, float(strip.height) / sheet_.height);
                strip.draw(sheet_);
            }
            x += 7;
        }
    }

    // Held by reference, so the file manager must outlive the sheet.
    FileManager& files_;
    BitmapFont font_;
    Bitmap sheet_;
    // Tiles placed so far, which picks the next cell. Adding more than the constructor was told
    // can run past the sheet's bottom.
    int count_ = 0;
};

// NovaBrillo at its own size, right of the centre, as the nova scene places it.
constexpr AreaF glow{0.55f, 0.45f, 64 / 320.0f, 64 / 240.0f};
constexpr AreaF rightEdge{1 - 110 / 320.0f, 0, 110 / 320.0f, 1};
constexpr AreaF leftEdge{0, 0, 110 / 320.0f, 1};
// 96 × 96 pixels at (112, 72) on the 320 × 240 frame.
constexpr AreaF sprite{0.35f, 0.3f, 0.3f, 0.4f};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brisas-contact-sheet DATA_DIR OUT.png\n");
        return 2;
    }
    // Resolved before the working directory changes below; otherwise a relative output path would
    // land inside the data directory.
    const std::string out = std::filesystem::absolute(argv[2]).string();
    try {
        initTables();
        // Pictures and the font are requested by bare name, with no directory passed along.
        std::filesystem::current_path(argv[1]);
        const std::vector<Tile> tiles = {
            {"Back  mode 0", {{"Back", 0, leftHalf, whole, 0}}},
            {"Front  mode 12 over Back", {{"Back", 0, leftHalf, whole, 0}, {"Front", 12, whole, whole, 0}}},
            {"flare  mode 9", {{"Back", 0, leftHalf, whole, 0}, {"Front", 12, whole, whole, 0},
                               {"flare", 9, whole, whole, 0}}},
            {"FuzzMask", {{"FuzzMask", 0, whole, whole, 0}}},
            {"RedMoon", {{"RedMoon", 0, whole, whole, 0}}},
            {"FireHorizont", {{"FireHorizont", 0, whole, whole, 255}}},
            {"p  the sprite", {{"p", 0, whole, sprite, 255}}},
            {"FireClouds", {{"FireClouds", 0, leftHalf, whole, 255}}},
            {"FireFront  mode 12", {{"FireClouds", 0, leftHalf, whole, 255}, {"FireFront", 12, whole, rightEdge, 255}}},
            {"FireFront1  mode 5", {{"FireClouds", 0, leftHalf, whole, 255}, {"FireFront", 12, whole, rightEdge, 255},
                                    {"FireFront1", 5, whole, leftEdge, 255}}},
            {"AmebaBack", {{"AmebaBack", 0, whole, whole, 255}}},
            {"LittleSun", {{"LittleSun", 0, whole, whole, 255}}},
            {"NovaAura", {{"NovaAura", 0, whole, whole, 255}}},
            {"NovaBrillo  mode 12", {{"NovaAura", 0, whole, whole, 255}, {"NovaBrillo", 12, whole, glow, 255}}},
            {"AlienBack", {{"AlienBack", 0, leftHalf, whole, 0}}},
            {"AlienFront  mode 12", {{"AlienBack", 0, leftHalf, whole, 0}, {"AlienFront", 12, whole, whole, 0}}},
            {"panel  mode 4", {{"AlienBack", 0, leftHalf, whole, 0}, {"AlienFront", 12, whole, whole, 0},
                               {"panel", 4, whole, whole, 0}}},
        };
        FileManager files;
        // The tile count fixes the sheet's height up front, so the list must be complete by now.
        Sheet sheet(files, int(tiles.size()));
        for (const Tile& tile : tiles) sheet.add(tile);
        if (!sheet.save(out)) {
            std::fprintf(stderr, "brisas-contact-sheet: cannot write %s\n", out.c_str());
            return 1;
        }
    } catch (Exception e) {
        e.composeMessage();
        std::fprintf(stderr, "brisas-contact-sheet: %s\n", e.message);
        return 1;
    }
    return 0;
}
