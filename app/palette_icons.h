#pragma once

// Palette button pictures painted from the music font the score uses.

#include <QImage>
#include <QSize>
#include <QString>

// The button picture of a palette id, `size` in device pixels of `scale`:
// the symbol, or its words (`label` for a symbol without a picture) wrapped
// to fit.
QImage AppPaintPaletteIcon(int paletteId, QSize size, const QString& label, double scale = 1.0);
