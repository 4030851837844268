// Checkpoints: everything of the show that runs on from one frame to the next, captured before a
// frame is drawn, so that drawing on from a restored checkpoint gives the frames a straight run
// gives, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Camera.h"
#include "app/ParticleCloud.h"
#include "app/SceneSet.h"
#include "render3d/Math.h"
#include "render3d/SoftwareDevice.h"

namespace Manta {

struct ShowResources;

// A picture's pixels; consecutive checkpoints share one copy while the picture stays the same
// (the blur's buffer changes only in its window, "FireClouds" only while it is brightened).
using PixelCopy = std::shared_ptr<const std::vector<uint8_t>>;

struct Checkpoint {
    int64_t frame = 0;  // the frame drawn next from this state
    LoopState loop;

    // Scene variables and effect objects.
    float scrollOffset = 0;
    Matrix rotation;
    Camera camera;
    std::vector<Particle> particles;
    Matrix cloudTransform;
    Vector3 cloudOffset;
    int32_t cloudBlendMode = 0;
    Sprite cloudSprite;
    std::vector<Particle> balls;
    Sprite ballSprite;
    PixelCopy blurBuffer;
    PixelCopy fireClouds;
    uint16_t reciprocal0 = 0;  // reciprocalTable[0]: the scenes switch it and it stays
    std::vector<std::vector<float>> curveResults;

    // The software device's state that drawing leaves behind.
    int32_t attributes = 0;
    decltype(SoftwareDevice::matrixStack) matrixStack;
    int32_t matrixIndex = 0;
    int32_t matrixMode = 0;

    // Memory this checkpoint holds, with each shared picture counted once by the caller.
    size_t ownBytes() const;
};

// Captures the state; `previous` (may be null) lends its picture copies where they are equal.
Checkpoint captureCheckpoint(ShowResources& show, const LoopState& loop, int64_t frame, const Checkpoint* previous);
void restoreCheckpoint(const Checkpoint& checkpoint, ShowResources& show, LoopState& loop);

}  // namespace Manta
