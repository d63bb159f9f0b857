#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <QVariant>

// One reading of a catalogue: the time it happened, which every entry without a "Release Date" takes,
// and the date reading of that moment. A catalogue repeats the same few release dates many times, and
// the local start of a day is costly to work out, so each distinct text is read once per reading.
// One reading belongs to one thread.
class VMCatalogueReading
{
public:
    VMCatalogueReading();
    explicit VMCatalogueReading(const QDateTime& now);

    // The time of reading.
    const QDateTime& time() const { return m_now; }

    // A "YY.MM.dd" date in the calendar as the start of that day in the local time zone, the two-digit
    // year within the hundred years that end twenty years after the time of reading; invalid when the
    // value is not a string in that pattern.
    QDateTime dateFromString(const QVariant& value, const QCalendar& calendar);

private:
    QDateTime computeDate(QStringView text, const QCalendar& calendar) const;
    QDateTime startOfDay(const QDate& date) const;

    QDateTime m_now;
    QTimeZone m_zone;
    QDateTime m_limit;
    QString m_memoCalendar;
    QHash<QString, QDateTime> m_memo;
};
