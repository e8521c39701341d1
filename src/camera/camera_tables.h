// The constants of one model that the camera object reads: its resolution table and the
// numbers derived from the model's class. Data only; each model's source file holds its own.
#pragma once

#include <cstdint>

#include "kestrio.h"

namespace kestrio {

// One row of a model's resolution table: the size and its reduction from row 0 as num/den.
struct ResolutionRow {
    int32_t width;
    int32_t height;
    int32_t ratioNum;
    int32_t ratioDen;
};

// The constants of one model the camera object reads.
struct CameraTables {
    const ResolutionRow *resolutions = nullptr;  // previewCount rows
    // Per resolution, the size the sensor delivers when it differs from the output size; null
    // for most models.
    const KestrioResolution *readSizes = nullptr;
    unsigned previewCount = 0;
    unsigned stillCount = 0;
    int maxSpeed = 0;
    bool hasHz = true;
    float pixelSize = 0;              // micrometres, row 0
    float pixelSizeY = 0;             // the pixel height, row 0 (pixelSize for square pixels)
    const int *maxFrameRates = nullptr;  // previewCount entries
    int outsideFrameRate = 0;            // for indexes past the table; 0: the last entry's
    unsigned defaultPreviewIndex = 0;    // the preview resolution a new camera object starts at
    double colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int colorOffset[3] = {0, 0, 0};  // white-balance pre-gains, 1/256
    uint32_t frameBytes = 0;         // room for the largest raw frame
    // Frames of packed 4:2:2 pixels (chroma, luma, chroma, luma), two bytes each, instead of
    // one sample per pixel.
    bool packed422 = false;
};

}  // namespace kestrio
