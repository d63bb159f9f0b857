/*
 * Turns a tree of QVariants into the text of an XML property list, built up in one byte array.
 * document writes the header and the plist element around value, which picks the output form from
 * the variant's type and recurses through dictionary and array, passing on the nesting level that
 * sets the indentation. Strings and keys from the tree go through escaped, while numbers, dates
 * and fixed words go out through element as they are. Infinities and expanded years take forms
 * that XmlPlistReader reads back.
 */
#include "platform/XmlPlistWriter.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"

#include <QDate>
#include <QDateTime>
#include <QVariantHash>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

constexpr qint64 kMSecsPerDay = 86400LL * 1000;

// Serves one document: take moves the buffer out, so call it once, after document.
class Writer
{
public:
    QByteArray take() { return std::move(m_out); }

    void document(const QVariant& root)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">\n";
        value(root, 0);
        m_out += "</plist>\n";
    }

private:
    void indent(int level) { m_out.append(level, '\t'); }

    // Writes text without escaping, so pass only text that is free of '&' and '<'.
    void element(int level, const char* name, QByteArrayView text)
    {
        indent(level);
        m_out += '<';
        m_out += name;
        m_out += '>';
        m_out += text;
        m_out += "</";
        m_out += name;
        m_out += ">\n";
    }

    // A surrogate without its partner is no character, and UTF-8 cannot hold it: it becomes U+FFFD, the
    // replacement character, as in every other conversion of broken text.
    static QString withoutLoneSurrogates(const QString& s)
    {
        QString out;
        out.reserve(s.size());
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            // A proper pair is copied whole; the extra step of i keeps its second half from being
            // taken for a lone surrogate.
            if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                out += c;
                out += s[++i];
            } else {
                out += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
            }
        }
        return out;
    }

    // The text of a string or key, in UTF-8 with the characters XML reserves escaped.
    void escaped(const QString& s)
    {
        const QByteArray utf8 =
            QStringView(s).isValidUtf16() ? s.toUtf8() : withoutLoneSurrogates(s).toUtf8();
        const char* p = utf8.constData();
        const char* const end = p + utf8.size();
        // run marks the first byte not yet copied, so stretches without special characters are
        // appended in one piece. Working on bytes is sound because UTF-8 uses only bytes from 0x80
        // up for characters beyond ASCII.
        const char* run = p;
        for (; p < end; ++p) {
            const uchar c = uchar(*p);
            const bool reserved = c == '&' || c == '<' || c == '>';
            // Carriage return is among the escaped ones: XML readers turn a raw one into a line
            // feed, while the reference &#xD; keeps it.
            const bool control = c < 0x20 && c != '\t' && c != '\n' && c != 0;
            if (!reserved && !control)
                continue;
            m_out.append(run, p - run);
            run = p + 1;
            if (c == '&')
                m_out += "&amp;";
            else if (c == '<')
                m_out += "&lt;";
            else if (c == '>')
                m_out += "&gt;";
            else
                m_out += "&#x" + QByteArray::number(c, 16).toUpper() + ';';
        }
        // Appends what follows the last escaped character, or the whole text when there was none.
        m_out.append(run, end - run);
    }

    void string(int level, const char* name, const QString& s)
    {
        indent(level);
        m_out += '<';
        m_out += name;
        m_out += '>';
        escaped(s);
        m_out += "</";
        m_out += name;
        m_out += ">\n";
    }

    // Unsigned types need their own branch because the upper half of their range turns negative as
    // a qint64: 18446744073709551615 would be written as -1.
    void integer(int level, const QVariant& v)
    {
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
            element(level, "integer", QByteArray::number(v.toULongLong()));
        else
            element(level, "integer", QByteArray::number(v.toLongLong()));
    }

    void real(int level, double d)
    {
        if (std::isnan(d)) {
            element(level, "real", "nan");
        } else if (std::isinf(d)) {
            element(level, "real", d > 0 ? "+infinity" : "-infinity");
        } else {
            // Without a precision, to_chars gives the shortest digits that read back as the same
            // double, so 0.1 stays "0.1". Such text takes 24 characters at most, so the buffer
            // cannot run out.
            char buffer[64];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
            element(level, "real", QByteArrayView(buffer, result.ptr - buffer));
        }
    }

    // Pads but does not cut: 7 at width 2 gives "07", and 12000 at width 4 stays "12000".
    static QByteArray paddedNumber(qint64 n, int width)
    {
        return QByteArray::number(n).rightJustified(width, '0');
    }

    void date(int level, const QDateTime& when)
    {
        // Counted in UTC whatever the time zone of when, as the closing 'Z' states.
        const qint64 ms = when.toMSecsSinceEpoch();
        qint64 days = ms / kMSecsPerDay;
        qint64 msOfDay = ms % kMSecsPerDay;
        // Division rounds towards zero, so a time before 1970 can leave a negative rest. For ms =
        // -1, day 0 and rest -1 become day -1 and 86399999, which is 1969-12-31T23:59:59.999Z.
        if (msOfDay < 0) {
            msOfDay += kMSecsPerDay;
            --days;
        }
        const QDate day = QDate(1970, 1, 1).addDays(days);
        // Qt counts 1 BC as year -1; ISO 8601 counts it as year 0.
        const qint64 year = day.year() < 0 ? qint64(day.year()) + 1 : day.year();
        QByteArray text;
        // The sign is written apart from the digits so that the zeros go between them: -44 gives
        // "-0044" and 12000 gives "+12000".
        if (year > 9999)
            text += '+';
        else if (year < 0)
            text += '-';
        text += paddedNumber(std::abs(year), 4) + '-' + paddedNumber(day.month(), 2) + '-' +
                paddedNumber(day.day(), 2) + 'T' + paddedNumber(msOfDay / 3600000, 2) + ':' +
                paddedNumber(msOfDay / 60000 % 60, 2) + ':' + paddedNumber(msOfDay / 1000 % 60, 2);
        if (msOfDay % 1000 != 0)
            text += '.' + paddedNumber(msOfDay % 1000, 3);
        text += 'Z';
        element(level, "date", text);
    }

    void data(int level, const QByteArray& bytes)
    {
        indent(level);
        m_out += "<data>\n";
        // Lines of at most 76 columns, counting a tab as eight, and never fewer than 16 characters.
        const qsizetype columns = std::max<qsizetype>(16, 76 - 8 * qsizetype(level));
        // A multiple of 3 bytes encodes to whole groups of 4 characters, so '=' padding can appear
        // only on the last line. At level 0, 76 columns take 57 bytes; from level 8 on, 16 columns
        // take 12.
        const qsizetype chunk = columns / 4 * 3;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            indent(level);
            m_out += bytes.mid(at, chunk).toBase64();
            m_out += '\n';
        }
        indent(level);
        m_out += "</data>\n";
    }

    // Writes the dictionary with the single key that parseDict in XmlPlistReader recognises as a
    // UID.
    void uid(int level, const PlistUid& uid)
    {
        indent(level);
        m_out += "<dict>\n";
        element(level + 1, "key", "CF$UID");
        element(level + 1, "integer", QByteArray::number(uid.value));
        indent(level);
        m_out += "</dict>\n";
    }

    // Entries come out in the map's own iteration order, so an unordered container must be sorted
    // before the call.
    template <typename Map>
    void dictionary(int level, const Map& map)
    {
        if (map.isEmpty()) {
            indent(level);
            m_out += "<dict/>\n";
            return;
        }
        indent(level);
        m_out += "<dict>\n";
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            string(level + 1, "key", it.key());
            value(it.value(), level + 1);
        }
        indent(level);
        m_out += "</dict>\n";
    }

    void array(int level, const QVariantList& list)
    {
        indent(level);
        if (list.isEmpty()) {
            m_out += "<array/>\n";
            return;
        }
        m_out += "<array>\n";
        for (const QVariant& item : list)
            value(item, level + 1);
        indent(level);
        m_out += "</array>\n";
    }

    // Integers are picked out first by PlistValue's test, so the switch has no cases for them. The
    // casts of constData avoid a copy and are valid only because the case has just fixed the
    // stored type.
    void value(const QVariant& v, int level)
    {
        if (PlistValue::isInteger(v)) {
            integer(level, v);
            return;
        }
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
            dictionary(level, *static_cast<const QVariantMap*>(v.constData()));
            return;
        case QMetaType::QVariantHash: {
            // Sorted, so that the same settings always give the same file.
            const QVariantHash& hash = *static_cast<const QVariantHash*>(v.constData());
            QVariantMap sorted;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                sorted.insert(it.key(), it.value());
            dictionary(level, sorted);
            return;
        }
        case QMetaType::QVariantList:
            array(level, *static_cast<const QVariantList*>(v.constData()));
            return;
        case QMetaType::QStringList:
            array(level, v.toList());
            return;
        case QMetaType::Bool:
            indent(level);
            m_out += v.toBool() ? "<true/>\n" : "<false/>\n";
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            real(level, v.toDouble());
            return;
        case QMetaType::QByteArray:
            data(level, *static_cast<const QByteArray*>(v.constData()));
            return;
        case QMetaType::QDateTime: {
            const QDateTime& when = *static_cast<const QDateTime*>(v.constData());
            if (when.isValid()) {
                date(level, when);
                return;
            }
            break;
        }
        case QMetaType::QString:
            string(level, "string", *static_cast<const QString*>(v.constData()));
            return;
        default:
            // The id of PlistUid is assigned at run time, so it cannot be a case label.
            if (v.userType() == qMetaTypeId<PlistUid>()) {
                uid(level, *static_cast<const PlistUid*>(v.constData()));
                return;
            }
            break;
        }
        // Reached by an invalid date and by types without a branch above. Their toString text is
        // written, which is empty when the variant cannot be converted.
        string(level, "string", v.toString());
    }

    QByteArray m_out;
};

} // namespace

QByteArray XmlPlistWriter::write(const QVariant& value)
{
    Writer writer;
    writer.document(value);
    return writer.take();
}

} // namespace platform
