#pragma once

// The bitmap cache of the skinned controls: each image is made once, on
// first use, and kept for the program's life. The program ships no art for
// them, so the images are drawn here from what each id shows (a transport
// symbol on a button face, a scroll track or thumb).

#include <QImage>

#include "platform/ui/types.h"

namespace qv::skin {

// What an image shows.
enum class SkinGlyph { Face, Rewind, Stop, Play, Pause, Record, Track, Thumb, Check, Uncheck };

// Registers how an image id is drawn: the glyph, its size and whether it is
// the lit (pressed or active) form. Ids registered twice keep the first.
void PxBitmapCacheRegister(UINT id, SkinGlyph glyph, int width, int height, bool lit = false);
// The image for an id; null when the id was never registered.
const QImage* PxBitmapCacheGetBitmap(UINT id);

}  // namespace qv::skin
