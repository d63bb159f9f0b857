#pragma once

#include "platform/FileStamp.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Reads a whole file that must be a regular one, with plain system calls. The file is opened without
// waiting and judged on the open descriptor: a FIFO, a device or a folder in its place is told for what it
// is instead of being waited on or read, and what is read is what was judged.
class RegularFile
{
public:
    enum class Outcome { Read, Missing, NotRegular, Failed };

    struct Reading
    {
        Outcome outcome = Outcome::Failed;
        int error = 0;                  // Failed: the system's error number
        bool folder = false;            // NotRegular: a folder stands at the path
        std::optional<FileStamp> stamp; // Read: the file as it was read
    };

    // The file's bytes go to bytes (which is left empty unless it was read).
    static Reading read(const QString& path, QByteArray* bytes);
};

} // namespace platform
