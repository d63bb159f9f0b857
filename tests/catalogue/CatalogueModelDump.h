#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace cattest {

// Reads catalogue bytes with the application's own catalogue reading (FWReadCatalogue) and writes down
// everything the three collections and their entries answer, one field a line, as stable text for golden
// files. Bytes that are no catalogue give one line that says why (and the log).
//
// The reading happens at a fixed time (2026-12-01T12:00:00Z), which decides the century of two-digit
// years. Values that keep their catalogue type are written with it (string "x", integer 5, Boolean true,
// ...), "absent" when missing. Dates are ISO text in the given zone; a date at the time of reading is
// written "time of reading", since entries without a "Release Date" take the moment they were read. News
// entries say whether they are shown at showTime and at the time of reading. The log lines written while
// reading close the dump, without their time stamps and with "line N" for the source line.
QString dumpCatalogue(const QByteArray& bytes, const QTimeZone& zone, const QDateTime& showTime);

} // namespace cattest
