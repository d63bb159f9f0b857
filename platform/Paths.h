#pragma once

#include <QString>

namespace platform {

class Paths
{
public:
    static QString home();
    static QString downloads();
    static QString trash();       // $XDG_DATA_HOME/Trash
    static QString userLibrary(); // ~/Library: where macOS-style per-user launch agents live
    // The per-user temporary folder: $XDG_RUNTIME_DIR/fernwick, else $TMPDIR/fernwick-<uid>, created with
    // mode 0700 and checked to be a real folder of ours (not a link), so that no other user can plant a
    // file or a link where we download. Answers an empty string when no such folder can be had.
    static QString temporaryDirectory();
};

} // namespace platform
