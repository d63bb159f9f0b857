#pragma once

#include <QString>

// For the tests of moves into the Trash of another volume than the home folder's: a file system of the
// test's own (a tmpfs mounted in the test's scratch space, which needs root), else a fresh folder in
// /dev/shm when that is a writable file system apart from the test's home. A test that finds neither skips
// with the reason.
namespace fwtest {

class OtherVolume
{
public:
    OtherVolume();
    // Unmounts the tmpfs, or removes the folder in /dev/shm and what the test put into the Trash there.
    ~OtherVolume();
    OtherVolume(const OtherVolume&) = delete;
    OtherVolume& operator=(const OtherVolume&) = delete;

    bool available() const { return !m_topdir.isEmpty(); }
    QString unavailableReason() const { return m_reason; }
    // Whether the file system is the test's alone, so that the test may change its top folder (make a
    // shared ".Trash" there) or make it read-only.
    bool isOwn() const { return m_mounted; }

    // The mount point of the file system.
    QString topdir() const { return m_topdir; }
    // A fresh folder on it for the test's items.
    QString folder() const { return m_folder; }
    // topdir()/.Trash-<the effective user's id>
    QString userTrash() const;

    // Remounts the test's own file system read-only.
    bool makeReadOnly();

private:
    void cleanSharedTrash();

    QString m_topdir;
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
    bool m_sharedTrashExisted = false;
};

} // namespace fwtest

// Skips the running test when no other volume can be had.
#define FW_REQUIRE_OTHER_VOLUME(volume)                                                                      \
    do {                                                                                                     \
        if (!(volume).available())                                                                           \
            GTEST_SKIP() << (volume).unavailableReason().toStdString();                                      \
    } while (false)
