// Window layouts are designed in twips (1/1440 inch). This is the one place where they become
// pixels: at 96 dpi 15 twips make a pixel, and the screen's logical dpi scales the rest.
#pragma once

#include <QRect>
#include <QtMath>

namespace zefa::twips {

inline constexpr int PerPollice = 1440;

inline int InPixel(int twip, int dpi) { return qRound(static_cast<double>(twip) * dpi / PerPollice); }

// Each of left, top, width and height is rounded on its own, as the design gives them.
inline QRect Rettangolo(int sinistra, int alto, int larghezza, int altezza, int dpiX, int dpiY) {
    return QRect(InPixel(sinistra, dpiX), InPixel(alto, dpiY), InPixel(larghezza, dpiX), InPixel(altezza, dpiY));
}

}  // namespace zefa::twips
