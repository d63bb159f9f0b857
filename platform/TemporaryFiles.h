#pragma once

namespace platform {

// What the per-user temporary folder (Paths::temporaryDirectory) holds between the steps of a run:
// downloads and packages on their way to the installer, uninstall scripts. A run that is killed leaves
// them behind; the next start removes them, but never while they may still be in use.
//
// The folder itself is the lock that tells (flock on the folder): every running manager holds a shared
// lock on it from its start to its end, and every tool that Process::run starts inherits one of its own
// for as long as it runs, also past the end of a manager that was killed while the tool was at work. The
// sweep at start removes anything only when it can take the lock alone.
class TemporaryFiles
{
public:
    // A shared lock on the temporary folder, held until the object goes. Move-only.
    class InUse
    {
    public:
        InUse() = default;
        explicit InUse(int descriptor) : m_descriptor(descriptor) {}
        ~InUse();
        InUse(InUse&& other) noexcept : m_descriptor(other.m_descriptor) { other.m_descriptor = -1; }
        InUse& operator=(InUse&& other) noexcept;
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

        // The locked folder's descriptor (a child that gets a copy keeps the lock); -1 without a folder.
        int descriptor() const { return m_descriptor; }

    private:
        int m_descriptor = -1;
    };

    // Marks the folder as in use by the caller until the result goes. Blocks only while a sweep runs.
    static InUse markInUse();

    struct Sweep
    {
        InUse inUse;          // the caller's shared lock, from now on
        bool skipped = false; // another manager or a tool of an earlier run held the folder
        int removed = 0;      // the files removed
    };
    // For the start of the application: when nothing else holds the folder, removes every regular file of
    // ours at its top (never following a link; folders, links, other kinds of file and files of other
    // owners stay), then marks the folder as in use by the caller, as markInUse does. While something else
    // holds it, removes nothing. Says what it did in the system log when there was anything to say.
    static Sweep sweepLeftovers();
};

} // namespace platform
