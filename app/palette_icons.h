#pragma once

// Palette button pictures painted from the music font the score uses.

#include <QImage>

// The button picture of a palette id, in device pixels of `scale` times the
// base size; a null image for ids that keep a text label.
QImage AppPaintPaletteIcon(int paletteId, double scale = 1.0);
