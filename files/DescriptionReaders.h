// The readers of the text descriptions (curves, curve tables, bitmap fonts) that FileManager calls.
//
// FileManager calls these by extension; call them directly to read a description from any
// Stream, a pack entry for example.
#pragma once

#include "files/Stream.h"

namespace Manta {

class Curve;
class CurveTable;
class BitmapFont;
class FileManager;

void readCurve(Stream& stream, Curve& curve);                                // MCV
void readCurveTable(Stream& stream, CurveTable& table, FileManager& files);  // MCT
void readFont(Stream& stream, BitmapFont& font, FileManager& files);         // MFT

}  // namespace Manta
