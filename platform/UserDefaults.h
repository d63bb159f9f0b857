#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <mutex>

namespace platform {

// The typed per-user defaults of the application, kept as an XML property list
// ($XDG_CONFIG_HOME/tandrel/com.tandrel.Fernwick-Manager.plist), so that a Boolean stays a Boolean and a
// number a number across restarts. Every write is stored at once. Safe to use from any thread.
//
// A file that is there but holds no property list, or one whose root is not a dictionary, is never
// overwritten: reading it moves it aside in its folder as "<name>.corrupt-<UTC time>" (for example
// "com.tandrel.Fernwick-Manager.plist.corrupt-20261218T130325Z", with "-2", "-3" ... when that name is
// taken), and the store starts empty, so that the built-in defaults apply. Each such event waits in
// takeCorruptFiles() for the layer that owns the log. A missing file is simply an empty store.
//
// A file that is there but cannot be read (a folder, a pipe or another file that is not a regular one, a
// loop of links, no right to read it) gives an empty store too, and is left as it is: what it holds may be
// the user's settings. Writes then stay in memory for the rest of the run. A write that fails keeps its
// value in memory as well. Each such failure waits in takeFileFailures(): a read at every reading of the
// file, a write once until a write succeeds again.
class UserDefaults
{
public:
    // What reading found in place of a usable file.
    struct CorruptFile
    {
        QString filePath;  // the store's file
        QString reason;    // why it is not a store: the parser's description, or what its root is
        QString movedTo;   // where the file is now; empty when it could not be moved
        QString moveError; // why it could not be moved
    };

    // A file that could not be read, or a write that did not reach the file.
    struct FileFailure
    {
        enum class Operation { Read, Write };
        Operation operation;
        QString filePath;
        QString reason; // what went wrong, for example "it is a folder" or the system's error text
    };

    // clock gives the time in the name of a file moved aside (by default the current time).
    explicit UserDefaults(const QString& filePath, std::function<QDateTime()> clock = {});

    // The application's store; its file is chosen on first use from the XDG folders of that moment.
    static UserDefaults& standard();
    static QString standardFilePath();

    QVariant object(const QString& key) const;                 // invalid when nothing is stored
    void setObject(const QString& key, const QVariant& value); // an invalid value removes the key
    void removeObject(const QString& key);

    // Reads the file again, as a new process would (tests use it to play a restart).
    void reload();
    // Points the store at another file and reads it (tests give every case a fresh home).
    void setFilePath(const QString& filePath);
    QString filePath() const;

    // The corrupt files found since the last call, oldest first; the list is emptied.
    QList<CorruptFile> takeCorruptFiles();
    // The failures to read or write the file since the last call, oldest first; the list is emptied.
    QList<FileFailure> takeFileFailures();

private:
    void loadLocked();
    void setAsideLocked(const QString& reason);
    void saveLocked();

    mutable std::mutex m_storeLock;
    QString m_filePath;
    QVariantMap m_values;
    std::function<QDateTime()> m_clock;
    QList<CorruptFile> m_corruptFiles;
    QList<FileFailure> m_fileFailures;
    QString m_unreadable;       // why the file that is there could not be read; empty when it could
    bool m_writeFailed = false; // the last write did not reach the file
};

} // namespace platform
