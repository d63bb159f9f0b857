#pragma once

#include <QColor>

namespace widgets {

// The platform's system colours that rows draw text in: one place for the values, so that every row
// marks "New", "Discontinued" and requirements alike.
class SystemColors
{
public:
    SystemColors() = delete;

    static inline QColor systemRed() { return QColor(0xff, 0x3b, 0x30); }
    static inline QColor systemYellow() { return QColor(0xff, 0xcc, 0x00); }
    static inline QColor systemOrange() { return QColor(0xff, 0x95, 0x00); }
};

} // namespace widgets
