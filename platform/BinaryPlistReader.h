#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

// Reads the binary property-list form ("bplist00") into the tree that PropertyList describes, checking
// every offset, reference, length and count against the input. Objects referenced more than once are
// read once and shared; a reference to an object that is still being read (a cycle) is refused.
class BinaryPlistReader
{
public:
    // On failure answers an invalid QVariant and sets detail to what is wrong.
    static QVariant read(const QByteArray& data, QString* detail);
};

} // namespace platform
