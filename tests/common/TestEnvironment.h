#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <ostream>

// Failures show strings as text, not as arrays of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// What every test program shares: a private HOME, XDG folders, TMPDIR and applications folder per test,
// the system log caught in memory, and small waiting helpers that pump the main thread's event loop.
namespace fwtest {

// The folder that plays the home folder in the running test.
QString homeDir();
// The applications folder of the running test (FERNWICK_APPLICATIONS_DIR points at it).
QString applicationsDir();
// A fresh sub-folder of the test's scratch space.
QString scratchDir(const QString& name);

// Lines written to the system log since the test began (or since clearSystemLog).
QStringList systemLogLines();
void clearSystemLog();

// Lines appended to the log window's text since the test began (the logger's text view, split by line).
QStringList loggedLines();
// True when some logged line contains the text.
bool logContains(const QString& text);

// Pumps the event loop until pred answers true or the time-out (real milliseconds) passes; answers pred's
// last value. Tests wait for the outcome they check this way rather than for a fixed time, and fail when
// it does not come.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Pumps the event loop for the given real milliseconds.
void pump(int ms);
// The same, said where a test then checks that something did not happen in that time: the one place
// where a fixed wait belongs. An outcome that should come is waited for with waitUntil.
inline void expectNothingFor(int ms)
{
    pump(ms);
}

// Writes bytes to a file, making its folders.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace fwtest
