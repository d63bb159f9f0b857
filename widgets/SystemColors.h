#pragma once

#include <QColor>

namespace platform {

// The system's named colours that the rows use for their markers and badges.
class SystemColors
{
public:
    static inline QColor systemRed() { return QColor(0xff, 0x3b, 0x30); }
    static inline QColor systemYellow() { return QColor(0xff, 0xcc, 0x00); }
    static inline QColor systemOrange() { return QColor(0xff, 0x95, 0x00); }
};

} // namespace platform
