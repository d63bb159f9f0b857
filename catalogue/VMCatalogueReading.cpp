#include "catalogue/VMCatalogueReading.h"

#include "catalogue/VMUtils.h"

#include <QDate>

namespace {

bool twoDigits(QStringView s, qsizetype at, int* out)
{
    const QChar a = s[at];
    const QChar b = s[at + 1];
    if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
        return false;
    *out = (a.unicode() - '0') * 10 + (b.unicode() - '0');
    return true;
}

} // namespace

VMCatalogueReading::VMCatalogueReading() : VMCatalogueReading(VMUtils::currentDate()) {}

VMCatalogueReading::VMCatalogueReading(const QDateTime& now)
    : m_now(now), m_zone(QTimeZone::systemTimeZone()),
      m_limit((m_zone.isValid() ? now.toTimeZone(m_zone) : now.toLocalTime()).addYears(20))
{}

QDateTime VMCatalogueReading::startOfDay(const QDate& date) const
{
    // The zone object answers without asking the C library for the local zone every time; without one
    // the plain local time does the same job, only slower.
    return m_zone.isValid() ? date.startOfDay(m_zone) : date.startOfDay(Qt::LocalTime);
}

QDateTime VMCatalogueReading::dateFromString(const QVariant& value, const QCalendar& calendar)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString();
    if (text.size() != 8 || text[2] != QLatin1Char('.') || text[5] != QLatin1Char('.'))
        return {};
    const QString calendarName = calendar.name();
    if (calendarName != m_memoCalendar) {
        m_memo.clear();
        m_memoCalendar = calendarName;
    }
    const auto known = m_memo.constFind(text);
    if (known != m_memo.constEnd())
        return known.value();
    const QDateTime date = computeDate(text, calendar);
    m_memo.insert(text, date);
    return date;
}

QDateTime VMCatalogueReading::computeDate(QStringView text, const QCalendar& calendar) const
{
    int yy = 0;
    int month = 0;
    int day = 0;
    if (!twoDigits(text, 0, &yy) || !twoDigits(text, 3, &month) || !twoDigits(text, 6, &day))
        return {};

    // The latest year with those two last digits that does not put the day past the end of the window.
    const int limitYear = m_limit.date().year(calendar);
    const int year = limitYear - ((limitYear % 100 - yy + 100) % 100);
    const QDate candidate(year, month, day, calendar);
    if (candidate.isValid()) {
        const QDateTime start = startOfDay(candidate);
        if (start <= m_limit)
            return start;
    }
    // Past the end, or a day this year lacks (29 February): the century below.
    const QDate earlier(year - 100, month, day, calendar);
    if (!earlier.isValid())
        return {};
    return startOfDay(earlier);
}
