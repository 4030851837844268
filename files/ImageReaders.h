// The image readers that FileManager calls: each fills the bitmap completely or throws.
//
// FileManager calls these by extension; call them directly to read an image from any Stream.
#pragma once

#include "files/Stream.h"

namespace Manta {

class Bitmap;

void readBmp(Stream& stream, Bitmap& bitmap);
void readPcx(Stream& stream, Bitmap& bitmap);
void readTga(Stream& stream, Bitmap& bitmap);
void readJpeg(const char* path, Bitmap& bitmap);  // the JPEG library reads the file itself

}  // namespace Manta
