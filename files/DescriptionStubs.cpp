// Stand-ins for the description readers until they are written.
#include "app/Exception.h"
#include "files/DescriptionReaders.h"

namespace Manta {

void readCurve(Stream&, Curve&) { throw Exception(0, "no reader"); }
void readCurveTable(Stream&, CurveTable&, FileManager&) { throw Exception(0, "no reader"); }
void readFont(Stream&, BitmapFont&, FileManager&) { throw Exception(0, "no reader"); }

}  // namespace Manta
