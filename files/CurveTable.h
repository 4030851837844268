// CurveTable: several curves strung along one time line, each taking over at its start time.
//
// Load it with FileManager::loadCurveTable (an MCT description naming its curves) and read
// value(t, component) like a curve.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "files/Curve.h"

namespace Manta {

class CurveTable {
public:
    CurveTable();
    CurveTable(const CurveTable&) = delete;
    CurveTable& operator=(const CurveTable&) = delete;
    CurveTable& operator=(CurveTable&&) = default;  // a reload puts a freshly read one in place

    // Stores the curve at `index`, growing the array tenfold when the index reaches its end.
    // A negative index (or INT32_MAX, whose count would overflow) throws "Bad parameters".
    void setCurve(int32_t index, std::unique_ptr<Curve> curve);
    // A start time already scheduled keeps its first curve.
    void addEvent(int32_t time, int32_t curveIndex);
    // The curve of the latest event at or before t (or of the earliest event), at the time since
    // that event; 0 without events or when the event's curve is missing.
    float value(int32_t t, int32_t component);

    int32_t count = 0;
    int32_t capacity = 10;
    float growth = 10.0f;
    std::vector<std::unique_ptr<Curve>> curves;  // `capacity` entries
    std::map<int32_t, int32_t> events;
};

}  // namespace Manta
