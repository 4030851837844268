// The empty render device table.
#include "render3d/RenderDevice.h"

namespace Manta {

namespace {
// R and Args are deduced from the slot's own pointer type, so no cast is needed: isFacing yields
// emptySlot<bool, Vector3*, Vector3*>, which returns false.
template <class R, class... Args>
void setEmpty(R (*&slot)(Args...)) {
    // isEmptySlot compares against this same instance's address, so a different do-nothing
    // function here would not be recognised as empty.
    slot = &emptySlot<R, Args...>;
}
}  // namespace

// The slots have no default initialisers, so a slot added to the table needs its own line here.
void RenderDevice::fillEmpty() {
    setEmpty(genTexture);
    setEmpty(uploadTexture);
    setEmpty(bindTexture);
    setEmpty(bindSecondTexture);
    setEmpty(matrixMode);
    setEmpty(pushMatrix);
    setEmpty(popMatrix);
    setEmpty(loadIdentity);
    setEmpty(loadMatrix);
    setEmpty(multMatrix);
    setEmpty(translate);
    setEmpty(begin);
    setEmpty(perspective);
    setEmpty(ortho);
    setEmpty(viewport);
    setEmpty(clear);
    setEmpty(setClearColor);
    setEmpty(setSpanHook);
    setEmpty(setPositionArray);
    setEmpty(setNormalArray);
    setEmpty(isFacing);
    setEmpty(vertex);
    setEmpty(indexedVertex);
    setEmpty(indexedVertexNormal);
    setEmpty(transformBounds);
    setEmpty(classifyPoint);
    setEmpty(classifySphere);
    setEmpty(setClipPlanes);
    setEmpty(setColor);
    setEmpty(setSecondColor);
    setEmpty(end);
    setEmpty(setRenderAttributes);
}

}  // namespace Manta
