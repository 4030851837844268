// The software device's state and every slot but begin and vertex: textures, matrix stacks and
// caches, projection and viewport, clears with the depth epoch, colours and transforms.
#include "render3d/SoftwareDevice.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/Exception.h"
#include "bitmap/Color.h"
#include "render3d/Rasteriser.h"

namespace Manta {

// Holds the software renderer's state in one global record and implements the functions a render
// table calls to change it. installSoftwareDevice binds the record to a frame, and whatever
// depends on the target's size or format needs that done first. Matrix slots write one entry of a
// shared array and mark the derived matrices stale. rebuildCaches brings the combined and normal
// matrices up to date, while the array, facing and sphere slots read them as they stand.
// perspective leaves frustum planes in eye space for the classify slots, and viewport leaves the
// scale, centre and edges that projection and clipping use.
SoftwareDevice softwareDevice;

namespace {

SoftwareDevice& dev = softwareDevice;

void refillDepth() {
    std::fill_n(dev.depthBuffer.get(), size_t(dev.targetWidth) * size_t(dev.targetHeight),
                SoftwareDevice::FreshDepthWord);
}

void invalidateCaches() {
    dev.combinedValid = false;
    dev.normalValid = false;
    dev.maxScaleValid = false;
}

// Components are 8-bit: the line fillers index 256-entry tables with them.
int component(float c) {
    // The negated test also sends NaN to 0, which a plain scaled <= 0 would let through to the int
    // conversion. Fractions are cut, not rounded: 0.5 gives 127.5 and so 127.
    const float scaled = c * 255.0f;
    if (!(scaled > 0)) return 0;
    return scaled >= 255.0f ? 255 : int(scaled);
}

[[noreturn]] void throwUnprepared() {
    throw Exception(Exception::ModuleNone, "haz un scene.prepare(Screen), mel\xF3n! =)\n");
}

// ---- slots ----

void genTexture(int* name) {
    // Names run from 0 to 999 and are not handed out twice. The check comes before the increment,
    // so a full table throws and leaves the last name as it was.
    if (dev.lastTextureName + 1 >= SoftwareDevice::TextureCapacity)
        throw Exception(Exception::ModuleNone, Exception::KindTooBig, "Texture table");
    dev.lastTextureName += 1;
    if (name) *name = dev.lastTextureName;
}

void uploadTexture(int name, Bitmap* bitmap) {
    if (name < 0 || name >= SoftwareDevice::TextureCapacity || !bitmap) return;
    // The table keeps the caller's pointer, so the bitmap has to outlive its use here. The
    // conversion below works on that same bitmap and follows the target bound at the time of
    // upload.
    dev.textureTable[name] = bitmap;
    const uint32_t target = dev.target ? dev.target->format.config : 0;
    const bool paletted = bitmap->format.isIndexed();
    if (target == Rgb565) {
        const uint32_t want = paletted ? Indexed16 : Rgb565;
        if (bitmap->format.config != want) bitmap->convert(want);
    } else if (target == Argb8888) {
        const uint32_t want = paletted ? Indexed32 : Argb8888;
        if (bitmap->format.config != want) bitmap->convert(want);
    }
}

void bindTexture(int name) {
    // Negative names would index before the table.
    if (name > dev.lastTextureName || name < 0) throwUnprepared();
    // A name that was generated but not yet uploaded has a null entry. It skips the size test and
    // binds as no texture.
    const Bitmap* t = dev.textureTable[name];
    if (t && !SoftwareDevice::textureSidesFit(*t))
        throw Exception(Exception::ModuleNone, t->name);
    dev.currentTexture = dev.textureTable[name];
}

void bindSecondTexture(int name) {
    if (name > dev.lastTextureName || name < 0) throwUnprepared();
    dev.secondTexture = dev.textureTable[name];
}

void matrixMode(int mode) {
    // Choosing a mode goes to the base entry of its stack, whatever depth an earlier push had
    // reached there. An unknown mode is recorded but leaves the current entry alone.
    if (mode == MatrixModelView) dev.currentIndex = dev.modelViewBase;
    else if (mode == MatrixProjection) dev.currentIndex = dev.projectionBase;
    else if (mode == MatrixTexture) dev.currentIndex = dev.textureBase;
    dev.matrixModeValue = mode;
}

// First and last entry of the stack that holds the current entry.
void stackRange(int index, int& first, int& last) {
    if (index >= dev.textureBase) first = dev.textureBase, last = 35;
    else if (index >= dev.projectionBase) first = dev.projectionBase, last = dev.textureBase - 1;
    else first = dev.modelViewBase, last = dev.projectionBase - 1;
}

// Moving past either end of a stack stays on the end entry.
void pushMatrix() {
    int first, last;
    stackRange(dev.currentIndex, first, last);
    // Only the index moves: the matrix is not copied, so the new entry holds whatever was last
    // written to it. The caches are built from the base entries and stay valid.
    if (dev.currentIndex < last) dev.currentIndex += 1;
}

void popMatrix() {
    int first, last;
    stackRange(dev.currentIndex, first, last);
    if (dev.currentIndex > first) dev.currentIndex -= 1;
}

void loadIdentity() {
    dev.matrixStack[dev.currentIndex].setIdentity();
    invalidateCaches();
}

void loadMatrix(const Matrix* m) {
    dev.matrixStack[dev.currentIndex] = *m;
    invalidateCaches();
}

void multMatrix(const Matrix* m) {
    dev.matrixStack[dev.currentIndex].multiply(*m);
    invalidateCaches();
}

void translate(float x, float y, float z) {
    dev.matrixStack[dev.currentIndex].translateBy(x, y, z);
    invalidateCaches();
}

void setFrustumPlane(Plane& plane, Vector3 normal, const Vector3& point) {
    // Unit length makes signedDistance come out in eye-space units, which classifySphere compares
    // with a radius. The normal must not be zero.
    normal.scale(1.0f / normal.length());
    plane.setPlane(normal, point);
}

void perspective(float angle, float nearZ, float farZ) {
    dev.depthRangeNear = 0;
    dev.depthRangeFar = 1;
    // f serves as half the width of the near window and h as half its height, at 4:3. For 90
    // degrees and nearZ 1, f is 1 and h 0.75, so o[0] is 1 and o[5] about 1.333.
    const float f = std::tan(angle * 0.5f * degToRad);
    const float h = 0.75f * f;

    float o[16] = {};
    o[0] = 2.0f * nearZ / (f - (-f));
    o[5] = 2.0f * nearZ / (h - (-h));
    o[8] = (f + (-f)) / (f - (-f));
    o[9] = (h + (-h)) / (h - (-h));
    // Together with o[14] this maps the near plane to -1 and the far plane to +1 after division by
    // w, which o[11] sets to -z. nearZ and farZ must differ.
    o[10] = -(farZ + nearZ) / (farZ - nearZ);
    o[11] = -1;
    o[14] = -(2.0f * nearZ * farZ) / (farZ - nearZ);
    o[15] = 0;
    Matrix m;
    m.setFromColumnMajor(o);
    // The projection is multiplied onto the current entry, so the caller selects the projection
    // stack and loads the identity first.
    multMatrix(&m);

    dev.nearPlane.setPlane(Vector3(0, 0, 1), Vector3(0, 0, -nearZ));
    dev.farPlane.setPlane(Vector3(0, 0, -1), Vector3(0, 0, -farZ));
    // The four side planes pass through the eye at the origin. For the top one, (0, nearZ, h)
    // times (0, h, -nearZ) is zero, and a point straight ahead gets a negative distance, which
    // means inside.
    setFrustumPlane(dev.topPlane, Vector3(0, nearZ, h), Vector3(0, h, -nearZ));
    setFrustumPlane(dev.bottomPlane, Vector3(0, -nearZ, h), Vector3(0, -h, -nearZ));
    setFrustumPlane(dev.leftPlane, Vector3(-nearZ, 0, f), Vector3(-f, 0, -nearZ));
    setFrustumPlane(dev.rightPlane, Vector3(nearZ, 0, f), Vector3(f, 0, -nearZ));
}

float unitClamp(float v) { return v >= 0 ? (v > 1 ? 1.0f : v) : 0.0f; }

void viewport(float x, float y, float w, float h) {
    // The arguments are fractions of the target; anything outside 0 to 1 is clamped, and NaN
    // becomes 0.
    x = unitClamp(x), y = unitClamp(y), w = unitClamp(w), h = unitClamp(h);
    const float W = float(dev.targetWidth), H = float(dev.targetHeight);
    const float left = x * W, top = y * H, width = w * W, height = h * H;
    // The 4:3 picture always covers the whole viewport; edge clipping cuts the excess.
    if (0.75f * width > height) {
        // An 800 by 400 viewport gets a picture of 800 by 600, with 100 rows cut at the top and
        // 100 at the bottom. At 640 by 480 the other branch runs and gives exactly 640 by 480.
        dev.scaleX = int(width);
        dev.scaleY = int(0.75f * width);
    } else {
        dev.scaleX = int(height * 4.0f * 0.33333334f);
        dev.scaleY = int(height);
    }
    dev.centreX = int(width / 2 + left);
    dev.centreY = int(height / 2 + top);
    // The halving is done in integers, so an odd scale loses its half: 641 gives 320.
    dev.projectHalfX = float(dev.scaleX / 2), dev.projectHalfY = float(dev.scaleY / 2);
    dev.projectCentreX = float(dev.centreX), dev.projectCentreY = float(dev.centreY);
    dev.viewLeft = left;
    dev.viewTop = top;
    dev.viewRight = left + width;
    dev.viewBottom = top + height;
    const float projection[4] = {dev.projectHalfX, dev.projectHalfY, dev.projectCentreX, dev.projectCentreY};
    // The lower and right limits are the last row and column inside the viewport, hence the minus
    // one. The order top, bottom, left, right is the one the edge stages index by.
    const float edges[4] = {dev.viewTop, dev.viewBottom - 1, dev.viewLeft, dev.viewRight - 1};
    for (int i = 0; i < 4; ++i) {
        std::fill_n(dev.projectionLanes[i], 4, projection[i]);
        std::fill_n(dev.edgeLanes[i], 4, edges[i]);
    }
    // Comes last because the span limits are derived from the viewport fields set above.
    clampSpansToViewport();
}

void clear(int flags) {
    if ((flags & ClearColorFlag) && dev.target) 
        dev.target->clear(Color(dev.clearColour[0], dev.clearColour[1], dev.clearColour[2]));
    if (flags & ClearDepthFlag) {
        // Lowering the epoch makes every older word larger than any word of the new frame;
        // once the epochs run out the buffer is refilled and they start over.
        if (dev.depthEpoch == 0) {
            refillDepth();
            dev.depthEpoch = SoftwareDevice::FirstEpoch;
        } else {
            // From 0x7FFF0000 the first clear goes to 0x7FFE0000, leaving the low 16 bits free for
            // depth. After 32767 clears the epoch is 0, and the next clear has to refill.
            dev.depthEpoch -= 0x10000;
        }
    }
}

void setClearColor(const float* rgb) {
    for (int i = 0; i < 3; ++i) dev.clearColour[i] = rgb[i];
}

void setSpanHook(void* hook) { dev.spanHook = hook; }

void transformArray(GrowArray<float>& array, int& recorded, const Matrix& m, int count, const float* xyz, float w) {
    // Restarts the array instead of adding to it. Only x, y and z are stored, so point k begins at
    // float 3 * k. A negative count records no points.
    array.count = 0;
    for (int k = 0; k < count; ++k) {
        Vertex v;
        v.x = xyz[3 * k], v.y = xyz[3 * k + 1], v.z = xyz[3 * k + 2];
        v.w = w;
        v.edge = 1;
        m.transformVertex(v);
        array.append(v.x);
        array.append(v.y);
        array.append(v.z);
    }
    recorded = count > 0 ? count : 0;
}

// Reads the combined matrix without checking combinedValid, so rebuildCaches has to run between
// the last matrix change and this call. w = 1 lets the translation in.
void setPositionArray(int count, const float* xyz) { transformArray(dev.positions, dev.positionCount, dev.combinedMatrix, count, xyz, 1); }

// Normals are directions: w = 0 keeps the model-view translation out of them.
void setNormalArray(int count, const float* xyz) {
    transformArray(dev.normals, dev.normalCount, dev.matrixStack[dev.modelViewBase], count, xyz, 0);
}

bool isFacing(Vector3* normal, Vector3* point) {
    // Both arguments are overwritten with their eye-space values. The eye is at the origin, so
    // -point leads towards it: normal (0, 0, 1) at (0, 0, -5) gives 5 and faces the eye. Edge-on
    // counts as facing.
    dev.normalMatrix.transformDirection(*normal);
    dev.matrixStack[dev.modelViewBase].transformPoint(*point);
    return -normal->dot(*point) >= 0;
}

float columnLength(const Matrix& m, int j) {
    // The upper 3 by 3 part is stored row by row, so a column steps by three. A column is the
    // image of one axis, and its length is the scale along that axis.
    return std::sqrt(m[j] * m[j] + m[3 + j] * m[3 + j] + m[6 + j] * m[6 + j]);
}

float rowLength(const Matrix& m, int i) {
    return std::sqrt(m[3 * i] * m[3 * i] + m[3 * i + 1] * m[3 * i + 1] + m[3 * i + 2] * m[3 * i + 2]);
}

int transformBounds(Bounds* b) {
    const Matrix& m = dev.matrixStack[dev.modelViewBase];
    Bounds fresh;
    for (int i = 1; i <= 8; ++i) {
        Vector3 c;
        b->corner(i, c);
        m.transformPoint(c);
        // Starting from the first corner keeps the origin out of the new box unless the corners
        // enclose it.
        if (i == 1) fresh.initFromPoint(c);
        else fresh.extend(c);
    }
    b->min = fresh.min;
    b->max = fresh.max;
    for (int i = 0; i < 6; ++i) b->planes[i] = fresh.planes[i];
    m.transformPoint(b->centre);
    // The largest axis scale is used so that the sphere does not come out too small: scales of 1,
    // 2 and 3 multiply the radius by 3.
    float scale = columnLength(m, 0);
    for (int j = 1; j < 3; ++j) scale = std::fmax(scale, columnLength(m, j));
    b->radius *= scale;
    // All six plane bits are set wherever the box lies; no plane is tested here.
    return 63;
}

// The order fixes the bits of both classify slots: near 1, far 2, top 4, bottom 8, left 16, right
// 32. The entries point into the device, so new planes from perspective apply at once.
const Plane* frustumPlanes[6] = {&dev.nearPlane, &dev.farPlane, &dev.topPlane,
                                 &dev.bottomPlane, &dev.leftPlane, &dev.rightPlane};

int classifyPoint(Vector3* p) {
    dev.matrixStack[dev.modelViewBase].transformPoint(*p);
    int bits = 0;
    for (int i = 0; i < 6; ++i)
        if (frustumPlanes[i]->signedDistance(*p) >= 0) bits |= 1 << i;
    // Zero means inside all six planes; a point exactly on a plane counts as outside it. The
    // caller's point is left in eye space.
    return bits;
}

int classifySphere(Vector3* c, float r) {
    dev.matrixStack[dev.modelViewBase].transformPoint(*c);
    // The scale is kept until a matrix changes. It comes from the normal matrix, which
    // rebuildCaches must have brought up to date before this call.
    if (!dev.maxScaleValid) {
        float scale = rowLength(dev.normalMatrix, 0);
        for (int i = 1; i < 3; ++i) scale = std::fmax(scale, rowLength(dev.normalMatrix, i));
        dev.maxScale = scale;
        dev.maxScaleValid = true;
    }
    const float radius = dev.maxScale * r;
    float distance[6];
    for (int i = 0; i < 6; ++i) {
        distance[i] = frustumPlanes[i]->signedDistance(*c);
        // Beyond one plane by more than the radius, the whole sphere is outside. As a mask -1 has
        // every bit set, so callers must test for it first.
        if (distance[i] > radius) return -1;
    }
    int bits = 0;
    // Marks the planes the sphere touches or crosses. With a scaled radius of 2, a distance of -1
    // sets the bit and -5 does not; 0 means wholly inside.
    for (int i = 0; i < 6; ++i)
        if (distance[i] >= -radius) bits |= 1 << i;
    return bits;
}

void setClipPlanes(int mask) { dev.clipMask = mask; }

// The 8-bit components and the colour word of each target layout.
void setComponents(const float* rgb, int& r, int& g, int& b, uint32_t& word32, uint16_t& word16) {
    r = component(rgb[0]), g = component(rgb[1]), b = component(rgb[2]);
    // Both words are kept ready whatever the target, so a colour set before begin serves either
    // pixel size.
    word32 = packChannels<PixelLayout<Argb8888>>(uint32_t(r), uint32_t(g), uint32_t(b));
    word16 = uint16_t(packChannels<PixelLayout<Rgb565>>(uint32_t(r), uint32_t(g), uint32_t(b)));
}

void setColor(const float* rgb) {
    setComponents(rgb, dev.colorR, dev.colorG, dev.colorB, dev.color32, dev.color16);
}

void setSecondColor(const float* rgb) {
    setComponents(rgb, dev.secondR, dev.secondG, dev.secondB, dev.secondColor32, dev.secondColor16);
}

void end() {
    // Vertices of an unfinished primitive are dropped, and the recorded point counts go back to
    // zero with them.
    dev.pendingCount = 0;
    dev.positionCount = 0;
    dev.normalCount = 0;
}

void setRenderAttributes(int attributes) { dev.attributes = attributes; }

}  // namespace

void rebuildCaches() {
    if (!dev.combinedValid) {
        // Projection times model-view, both taken from the base entries of their stacks.
        dev.combinedMatrix = dev.matrixStack[dev.projectionBase];
        dev.combinedMatrix.multiply(dev.matrixStack[dev.modelViewBase]);
        for (int i = 0; i < 16; ++i) std::fill_n(dev.combinedLanes[i], 4, dev.combinedMatrix[i]);
        dev.combinedValid = true;
    }
    if (!dev.normalValid) {
        dev.normalMatrix = dev.matrixStack[dev.modelViewBase];
        const float l0 = columnLength(dev.normalMatrix, 0), l1 = columnLength(dev.normalMatrix, 1),
                    l2 = columnLength(dev.normalMatrix, 2);
        // Dividing by the column lengths takes the scale out and keeps the rotation, so normals
        // keep their length. No axis may be scaled to zero.
        dev.normalMatrix.scaleBy(1 / l0, 1 / l1, 1 / l2);
        dev.normalValid = true;
    }
}

void installSoftwareDevice(RenderDevice& table, Bitmap& frame) {
    // The old buffer is freed before the new one is requested, so the two never take up memory
    // together. If the request fails, the device has no depth buffer.
    dev.depthBuffer.reset();
    const size_t words = size_t(frame.width) * size_t(frame.height);
    dev.depthBuffer.reset(new (std::nothrow) uint32_t[words > 0 ? words : 1]);
    if (!dev.depthBuffer) throw Exception(Exception::ModuleScreen, Exception::KindNoMemory, nullptr);

    dev.clipMask = 0xFFFF;
    dev.depthEpoch = SoftwareDevice::FirstEpoch;
    dev.attributes = 0;
    dev.target = &frame;
    // The address is kept after the unlock, so the frame and its pixel memory must stay in place
    // while the device draws.
    dev.targetPixels = frame.pixels();
    frame.unlock();
    dev.targetPitch = int(frame.pitch);
    dev.targetBytesPerPixel = int(frame.format.bytesPerPixel);
    dev.targetWidth = int(frame.width);
    dev.targetHeight = int(frame.height);
    // Needs the new width and height, so it follows them.
    refillDepth();

    dev.currentIndex = 0;
    dev.matrixModeValue = 0;
    dev.modelViewBase = 0;
    dev.projectionBase = 32;
    dev.textureBase = 34;
    // Only the base entries are reset; the others keep old matrices until they are loaded.
    // Textures and their names also survive a new installation.
    dev.matrixStack[0].setIdentity();
    dev.matrixStack[32].setIdentity();
    dev.matrixStack[34].setIdentity();
    invalidateCaches();
    dev.positionCount = 0;
    dev.normalCount = 0;
    // Routing chosen for an earlier target must not draw into this one: wait for a begin.
    dev.primKind = 0;
    dev.primVertices = 0;
    dev.pendingCount = 0;
    dev.routing.entryStage = nullptr;
    dev.routing.lineRoutine3D = nullptr;
    for (Vertex& v : dev.clipBuffer) v.edge = 1;
    viewport(0, 0, 1, 1);

    table.genTexture = genTexture;
    table.uploadTexture = uploadTexture;
    table.bindTexture = bindTexture;
    table.bindSecondTexture = bindSecondTexture;
    table.matrixMode = matrixMode;
    table.pushMatrix = pushMatrix;
    table.popMatrix = popMatrix;
    table.loadIdentity = loadIdentity;
    table.loadMatrix = loadMatrix;
    table.multMatrix = multMatrix;
    table.translate = translate;
    table.begin = deviceBegin;
    table.perspective = perspective;
    table.ortho = &emptySlot<void, float, float, float, float, float, float>;
    table.viewport = viewport;
    table.clear = clear;
    table.setClearColor = setClearColor;
    table.setSpanHook = setSpanHook;
    table.setPositionArray = setPositionArray;
    table.setNormalArray = setNormalArray;
    table.isFacing = isFacing;
    table.vertex = deviceVertex;
    table.indexedVertex = deviceIndexedVertex;
    table.indexedVertexNormal = deviceIndexedVertexNormal;
    table.transformBounds = transformBounds;
    table.classifyPoint = classifyPoint;
    table.classifySphere = classifySphere;
    table.setClipPlanes = setClipPlanes;
    table.setColor = setColor;
    table.setSecondColor = setSecondColor;
    table.end = end;
    table.setRenderAttributes = setRenderAttributes;
}

}  // namespace Manta
