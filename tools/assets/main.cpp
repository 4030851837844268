// brisas-assets-composer: composes every picture, curve and the font of the show into a data directory.
//
//   brisas-assets-composer DATA_DIR [--preview DIR] [--sheet FILE.png]
//
// Everything is computed from fixed seeds, so every run writes the same bytes. --preview also writes each picture
// as a PNG (with its alpha where it has one); --sheet writes the contact sheet of the pictures as their scenes draw them.
#include "tools/assets/ContactSheet.h"
#include "tools/assets/Descriptions.h"
#include "tools/assets/Font.h"
#include "tools/assets/Pictures.h"
#include "tools/assets/Writers.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace Brisas::Assets;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: brisas-assets-composer DATA_DIR [--preview DIR] [--sheet FILE.png]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dataDir, previewDir, sheetFile;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--preview") && i + 1 < argc)
            previewDir = argv[++i];
        else if (!std::strcmp(argv[i], "--sheet") && i + 1 < argc)
            sheetFile = argv[++i];
        else if (argv[i][0] != '-' && dataDir.empty())
            dataDir = argv[i];
        else
            return usage();
    }
    if (dataDir.empty())
        return usage();
    try {
        std::vector<Picture> pictures = composeAllPictures();
        Indexed strip = fontStrip();
        pictures.push_back({"system", "system.bmp", bmpIndexed(strip, 1, BmpPacking::Plain), strip.expand()});
        for (const Picture& picture : pictures) {
            saveFile(dataDir + "/" + picture.file, picture.bytes);
            if (!previewDir.empty()) {
                bool alpha = picture.name == "flare" || picture.name == "panel";
                saveFile(previewDir + "/" + picture.name + ".png", png(picture.look, alpha));
            }
        }
        std::string font = fontDescription();
        saveFile(dataDir + "/system.mft", std::vector<uint8_t>(font.begin(), font.end()));
        for (const Description& d : composeCurves())
            saveFile(dataDir + "/" + d.file, std::vector<uint8_t>(d.text.begin(), d.text.end()));
        if (!sheetFile.empty())
            saveFile(sheetFile, png(contactSheet(pictures), false));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisas-assets-composer: %s\n", e.what());
        return 1;
    }
    return 0;
}
