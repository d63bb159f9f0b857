#pragma once

#include <QtGlobal>

// A dotted version string split into its first three components; a missing component is 0.
struct VMVersionInfo
{
    qint64 major = 0;
    qint64 minor = 0;
    qint64 maintenance = 0;

    bool operator==(const VMVersionInfo& other) const = default;
};
