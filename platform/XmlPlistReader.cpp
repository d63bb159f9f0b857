/*
 * Turns XML property-list bytes into nested QVariants with a recursive-descent parser that moves
 * one cursor, m_p, through the input. read checks that the data starts like XML, then
 * parseDocument steps over the prolog and calls parseValue, which recurses through parseDict and
 * parseArray for containers and uses readText for scalars. Methods that can fail answer false once
 * fail has recorded the message, and their callers pass that false straight up. Views of names,
 * texts and cached keys point into the caller's bytes, so these must stay unchanged until parse
 * returns; the finished tree holds its own copies.
 */
#include "platform/XmlPlistReader.h"

#include "platform/PropertyList.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QHash>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform {

namespace {

constexpr qint64 kMSecsPerDay = 86400LL * 1000;
// Exactly 11323 days after 1970-01-01. Parsed dates are counted from 1970; this constant only
// centres the range check in dateOf.
constexpr qint64 kPlistEpochMSecs = 978307200LL * 1000; // 2001-01-01 00:00:00 UTC
// The dates the binary form reads: about ten thousand years either side of 2001.
constexpr qint64 kLargestDateMSecs = 320000000000LL * 1000;

// These four are the blanks XML knows. std::isspace would also take vertical tab and form feed,
// and depends on the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text of a scalar element: a view into the input when it holds no entity or CDATA section (the
// usual case), else the decoded bytes.
struct Text
{
    // Holds the result only while isView is true. It is not zero-terminated, so use it with its
    // size.
    QByteArrayView view;
    QByteArray decoded;
    // True from the start, so that an empty element, for which readText is not called, yields an
    // empty view.
    bool isView = true;

    // The result may point into decoded, so it is good only while this Text lives and stays
    // unmodified.
    QByteArrayView bytes() const { return isView ? view : QByteArrayView(decoded); }
};

struct Tag
{
    // Points into the input, so it stays usable after the cursor has moved on; parseValue relies
    // on that to match the closing tag.
    QByteArrayView name;
    bool empty = false; // <name/>
};

// Serves one document: the cursor, key cache, element count and first error all belong to it.
// Between calls m_begin <= m_p <= m_end holds, and the remaining lengths that are cast to size_t
// depend on it.
class Parser
{
public:
    // Takes no copy of the data. The limit on array elements is worked out once, from the input's
    // size.
    Parser(const char* data, qsizetype size)
        : m_begin(data), m_p(data), m_end(data + size), m_entryBudget(PropertyList::maximumEntries(size))
    {}

    // Writes detail only on failure; a partly built tree is then dropped and an invalid QVariant
    // returned.
    QVariant parse(QString* detail)
    {
        QVariant root;
        if (parseDocument(&root))
            return root;
        *detail = m_error;
        return QVariant();
    }

private:
    bool fail(const char* at, const QString& what)
    {
        if (m_error.isEmpty()) {
            int line = 1;
            for (const char* c = m_begin; c < at && c < m_end; ++c) {
                if (*c == '\n')
                    ++line;
            }
            m_error = QStringLiteral("Line %1 of the XML property list: %2.").arg(line).arg(what);
        }
        return false;
    }

    // The remaining length is compared first, so a marker cut off by the end of the input does not
    // match and memcmp stays inside the data.
    bool startsWith(const char* s, size_t n) const
    {
        return size_t(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }

    // Answers null when the bytes are not found. The early return also covers a start beyond
    // m_end, where the subtraction would become a huge size_t.
    const char* find(const char* from, const char* what, size_t n) const
    {
        if (from >= m_end)
            return nullptr;
        return static_cast<const char*>(memmem(from, size_t(m_end - from), what, n));
    }

    // Leaves m_p just behind the bytes found. On failure m_p stays put, so the line reported is
    // where the search began, not the end of the data.
    bool skipPast(const char* what, size_t n, const QString& unterminated)
    {
        const char* at = find(m_p, what, n);
        if (!at)
            return fail(m_p, unterminated);
        m_p = at + n;
        return true;
    }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    // Skips blanks and comments between elements, and, before the root, the XML declaration and the
    // document type. Stops at the next tag or at the end.
    bool skipMisc(bool prolog)
    {
        for (;;) {
            skipSpace();
            if (m_p >= m_end)
                return true;
            if (*m_p != '<')
                return fail(m_p, QStringLiteral("text where an element was expected"));
            if (startsWith("<!--", 4)) {
                // Step over the four opening characters first, so that their two dashes cannot
                // also serve as the start of the closing mark.
                m_p += 4;
                if (!skipPast("-->", 3, QStringLiteral("a comment never ends")))
                    return false;
            } else if (prolog && startsWith("<?", 2)) {
                if (!skipPast("?>", 2, QStringLiteral("a processing instruction never ends")))
                    return false;
            } else if (prolog && startsWith("<!DOCTYPE", 9)) {
                const char* at = m_p;
                // Stopping at '[' keeps a '>' inside the internal subset from ending the document
                // type early. The subset is skipped unread, so entities declared in it remain
                // unknown to appendEntity.
                while (m_p < m_end && *m_p != '>' && *m_p != '[')
                    ++m_p;
                if (m_p < m_end && *m_p == '[' &&
                    !skipPast("]", 1, QStringLiteral("the document type never ends")))
                    return false;
                if (!skipPast(">", 1, QStringLiteral("the document type never ends")))
                    return fail(at, QStringLiteral("the document type never ends"));
            } else {
                // Also reached at a processing instruction or document type after the prolog; the
                // caller then refuses it, as it is neither a value nor a closing tag.
                return true;
            }
        }
    }

    // Reads an opening tag at m_p ('<' expected) and moves past its '>'.
    bool readTag(Tag* tag)
    {
        const char* at = m_p;
        if (m_p >= m_end)
            return fail(m_p, QStringLiteral("the data ends where a value was expected"));
        // A closing tag, comment, declaration or processing instruction is no value. The bound is
        // tested before the second character is read.
        if (*m_p != '<' || m_p + 1 >= m_end || m_p[1] == '/' || m_p[1] == '!' || m_p[1] == '?')
            return fail(m_p, QStringLiteral("a value was expected"));
        ++m_p;
        const char* name = m_p;
        // Stopping at '/' parts the name from the slash of an empty element, so "dict/" gives the
        // name "dict".
        while (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '/' && *m_p != '<')
            ++m_p;
        tag->name = QByteArrayView(name, m_p - name);
        // Attributes (only <plist version="1.0"> has any) are skipped; their values may hold '>'.
        while (m_p < m_end && *m_p != '>') {
            if (*m_p == '"' || *m_p == '\'') {
                // Jumps to the next quote of the same kind; the shared step at the end of the loop
                // then moves past it.
                const void* q = std::memchr(m_p + 1, *m_p, size_t(m_end - m_p - 1));
                if (!q)
                    return fail(at, QStringLiteral("an attribute value never ends"));
                m_p = static_cast<const char*>(q);
            } else if (*m_p == '<') {
                return fail(at, QStringLiteral("a tag never ends"));
            }
            ++m_p;
        }
        if (m_p >= m_end)
            return fail(at, QStringLiteral("a tag never ends"));
        // At least the '<' lies before m_p, so looking back one byte stays inside the data. A
        // slash that ends a quoted attribute value is followed by its quote and is not mistaken
        // for this one.
        tag->empty = m_p[-1] == '/';
        ++m_p;
        return true;
    }

    // Expects </name> at m_p (blanks before '>' allowed).
    bool readClosingTag(QByteArrayView name)
    {
        const char* at = m_p;
        // The three extra bytes are '<', '/' and '>'. Only the expected name's length is compared,
        // and the test for '>' below catches longer names: "keys" fails where "key" is expected.
        if (m_end - m_p < name.size() + 3 || m_p[0] != '<' || m_p[1] != '/' ||
            std::memcmp(m_p + 2, name.data(), size_t(name.size())) != 0)
            return fail(at, QStringLiteral("</%1> was expected").arg(QString::fromUtf8(name)));
        m_p += 2 + name.size();
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            return fail(at, QStringLiteral("</%1> was expected").arg(QString::fromUtf8(name)));
        ++m_p;
        return true;
    }

    // Expects m_p at the '&', appends the character in UTF-8 and leaves m_p behind the ';'.
    bool appendEntity(QByteArray* out)
    {
        const char* at = m_p;
        // The window of 12 bytes counts both '&' and ';', so a stray ampersand fails without a
        // scan of the remaining input. A reference to the last code point, U+10FFFF, takes 10.
        const void* semi = std::memchr(m_p, ';', size_t(std::min<qsizetype>(m_end - m_p, 12)));
        if (!semi)
            return fail(at, QStringLiteral("an entity reference never ends"));
        const QByteArrayView name(m_p + 1, static_cast<const char*>(semi) - m_p - 1);
        m_p = static_cast<const char*>(semi) + 1;
        if (name == "lt")
            out->append('<');
        else if (name == "gt")
            out->append('>');
        else if (name == "amp")
            out->append('&');
        else if (name == "quot")
            out->append('"');
        else if (name == "apos")
            out->append('\'');
        else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const char* digits = name.data() + (hex ? 2 : 1);
            const char* digitsEnd = name.data() + name.size();
            uint code = 0;
            const auto result = std::from_chars(digits, digitsEnd, code, hex ? 16 : 10);
            // The digits must be used up to the last one, so "12a" fails as a decimal reference.
            // Zero, surrogates and numbers above U+10FFFF are refused. The names "#65" and "#x41"
            // both append 'A'.
            if (digits == digitsEnd || result.ptr != digitsEnd || result.ec != std::errc() || code == 0 ||
                code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return fail(at, QStringLiteral("a character reference is invalid"));
            const char32_t c = char32_t(code);
            out->append(QString::fromUcs4(&c, 1).toUtf8());
        } else {
            return fail(at,
                        QStringLiteral("the entity reference &%1; is unknown").arg(QString::fromUtf8(name)));
        }
        return true;
    }

    // Reads the content of a scalar element up to and including its closing tag.
    bool readText(QByteArrayView name, Text* text)
    {
        const char* start = m_p;
        const char* lt = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_end - m_p)));
        if (!lt)
            return fail(start, QStringLiteral("<%1> never ends").arg(QString::fromUtf8(name)));
        // The usual case: plain text straight up to the closing tag.
        if (lt + 1 < m_end && lt[1] == '/' && !std::memchr(start, '&', size_t(lt - start))) {
            m_p = lt;
            if (!readClosingTag(name))
                return false;
            text->view = QByteArrayView(start, lt - start);
            text->isView = true;
            return true;
        }
        // m_p still stands at start here, so this path reads the content from its first byte. An
        // 'a', a comment and a 'b' come out as "ab".
        text->isView = false;
        QByteArray& out = text->decoded;
        for (;;) {
            const char* segmentEnd = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_end - m_p)));
            if (!segmentEnd)
                return fail(start, QStringLiteral("<%1> never ends").arg(QString::fromUtf8(name)));
            // Plain runs are copied up to the next ampersand, and appendEntity decodes what
            // follows. If it finds its ';' beyond segmentEnd, the name contains '<' and matches no
            // entity or number, so a successful call cannot carry m_p past segmentEnd.
            while (m_p < segmentEnd) {
                const char* amp = static_cast<const char*>(std::memchr(m_p, '&', size_t(segmentEnd - m_p)));
                const char* stop = amp ? amp : segmentEnd;
                out.append(m_p, stop - m_p);
                m_p = stop;
                if (amp && !appendEntity(&out))
                    return false;
            }
            if (startsWith("<![CDATA[", 9)) {
                const char* close = find(m_p + 9, "]]>", 3);
                if (!close)
                    return fail(m_p, QStringLiteral("a CDATA section never ends"));
                // CDATA content is taken byte for byte: an ampersand in it is plain text.
                out.append(m_p + 9, close - m_p - 9);
                m_p = close + 3;
            } else if (startsWith("<!--", 4)) {
                m_p += 4;
                if (!skipPast("-->", 3, QStringLiteral("a comment never ends")))
                    return false;
            } else if (m_p + 1 < m_end && m_p[1] == '/') {
                return readClosingTag(name);
            } else {
                return fail(m_p, QStringLiteral("<%1> holds an element").arg(QString::fromUtf8(name)));
            }
        }
    }

    // An empty string read from the file is present: never the null QString that stands for none.
    static QString stringOf(const Text& text)
    {
        const QByteArrayView bytes = text.bytes();
        if (bytes.isEmpty())
            return QStringLiteral("");
        return QString::fromUtf8(bytes.data(), bytes.size());
    }

    // Keys repeat throughout a catalogue: each distinct key is decoded once and shared.
    QString keyOf(const Text& text)
    {
        // Decoded text lives in a buffer that goes away with the caller's Text, so a view of it
        // must not become a key of the cache. Views into the input last as long as the parser
        // needs them.
        if (!text.isView)
            return stringOf(text);
        auto it = m_keys.constFind(text.view);
        if (it != m_keys.cend())
            return it.value();
        QString key = stringOf(text);
        m_keys.insert(text.view, key);
        return key;
    }

    // Narrows the view without copying. Text made of blanks alone becomes empty, which the
    // integer, real and date readers refuse.
    static QByteArrayView trimmed(QByteArrayView v)
    {
        while (!v.isEmpty() && isSpace(v.front()))
            v = v.sliced(1);
        while (!v.isEmpty() && isSpace(v.back()))
            v.chop(1);
        return v;
    }

    // Splits the text into sign, base and magnitude, so "-0x10" gives -16. The magnitude is parsed
    // unsigned because 9223372036854775808, the size of the lowest qint64, does not fit a qint64.
    bool integerOf(const char* at, QByteArrayView text, qint64* value)
    {
        QByteArrayView v = trimmed(text);
        bool negative = false;
        if (!v.isEmpty() && (v.front() == '-' || v.front() == '+')) {
            negative = v.front() == '-';
            v = v.sliced(1);
        }
        int base = 10;
        // More than two characters are required, so a bare "0x" stays decimal and fails at the
        // 'x'.
        if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
            base = 16;
            v = v.sliced(2);
        }
        quint64 magnitude = 0;
        const auto result = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
        // The empty test is needed as well: without digits the end pointer equals the start, and a
        // lone sign would pass as fully read.
        if (v.isEmpty() || result.ptr != v.data() + v.size())
            return fail(at, QStringLiteral("\"%1\" is not an integer").arg(QString::fromUtf8(text)));
        constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
        // Beyond the signed 64-bit range a value stops at its limits.
        if (result.ec == std::errc::result_out_of_range)
            magnitude = std::numeric_limits<quint64>::max();
        // A negative magnitude of exactly 2^63 is above largest and gives the minimum, which is
        // its exact value; negating it as a qint64 would overflow.
        if (negative)
            *value = magnitude > largest ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
        else
            *value = magnitude > largest ? std::numeric_limits<qint64>::max() : qint64(magnitude);
        return true;
    }

    // from_chars ignores the locale, so the decimal point is a dot everywhere. It also takes the
    // words "infinity" and "nan", which XmlPlistWriter writes.
    bool realOf(const char* at, QByteArrayView text, double* value)
    {
        QByteArrayView v = trimmed(text);
        // from_chars accepts a leading minus but no plus, so "+infinity" would fail without this
        // step.
        if (!v.isEmpty() && v.front() == '+')
            v = v.sliced(1);
        const auto result = std::from_chars(v.data(), v.data() + v.size(), *value);
        if (v.isEmpty() || result.ptr != v.data() + v.size() ||
            (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
            return fail(at, QStringLiteral("\"%1\" is not a real number").arg(QString::fromUtf8(text)));
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone when it overflows or underflows: the exponent's sign tells
            // which.
            const qsizetype e = std::max(v.indexOf('e'), v.indexOf('E'));
            // For example, "1e-400" becomes 0 and "-1e400" becomes minus infinity.
            const bool tiny = e >= 0 && e + 1 < v.size() && v[e + 1] == '-';
            const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            *value = v.front() == '-' ? -magnitude : magnitude;
        }
        return true;
    }

    // Reads exactly count digits at pos, after a bounds check, and leaves out alone on failure.
    // Callers ask for six digits at most, so n cannot overflow.
    static bool digits(QByteArrayView v, qsizetype pos, int count, int* out)
    {
        if (pos + count > v.size())
            return false;
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const char c = v[pos + i];
            if (c < '0' || c > '9')
                return false;
            n = n * 10 + (c - '0');
        }
        *out = n;
        return true;
    }

    // "YYYY-MM-DDTHH:MM:SS" with optional ".fff" and "Z". The year may also take ISO 8601's expanded form,
    // a sign and four or more digits ("+12000", "-0044"; year 0 is 1 BC), within the range the binary
    // form holds.
    bool dateOf(const char* at, QByteArrayView text, QDateTime* value)
    {
        QByteArrayView v = trimmed(text);
        const bool sign = !v.isEmpty() && (v.front() == '+' || v.front() == '-');
        const bool bc = sign && v.front() == '-';
        if (sign)
            v = v.sliced(1);
        qsizetype yearDigits = 0;
        // Counting stops at seven, one more than the longest year allowed, which is enough to
        // refuse anything longer.
        while (yearDigits < v.size() && yearDigits < 7 && v[yearDigits] >= '0' && v[yearDigits] <= '9')
            ++yearDigits;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        bool ok = (sign ? yearDigits >= 4 && yearDigits <= 6 : yearDigits == 4) &&
                  digits(v, 0, int(yearDigits), &year);
        // With "+12000-03-01" the sign is gone and year is already 12000; dropping one more digit
        // leaves "2000-03-01", with the dash at index 4 as the fixed positions below expect.
        if (ok)
            v = v.sliced(yearDigits - 4); // the rest lines up as after a four-digit year
        qsizetype pos = 0;
        // Every index is read only after a test that the text is long enough, and the first
        // mismatch stops the chain.
        ok = ok && v.size() > 4 && v[4] == '-' && digits(v, 5, 2, &month) && v.size() > 7 && v[7] == '-' &&
             digits(v, 8, 2, &day) && v.size() > 10 && v[10] == 'T' && digits(v, 11, 2, &hour) &&
             v.size() > 13 && v[13] == ':' && digits(v, 14, 2, &minute) && v.size() > 16 && v[16] == ':' &&
             digits(v, 17, 2, &second);
        // The length of "YYYY-MM-DDTHH:MM:SS", where a fraction or the 'Z' may begin.
        pos = 19;
        int millis = 0;
        if (ok && pos < v.size() && v[pos] == '.') {
            ++pos;
            // The scale runs 100, 10, 1, 0, so digits after the third add nothing: ".5" gives 500
            // and ".1239" gives 123. A dot without a digit is refused below.
            int scale = 100;
            const qsizetype first = pos;
            while (pos < v.size() && v[pos] >= '0' && v[pos] <= '9') {
                millis += (v[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            ok = pos > first;
        }
        if (ok && pos < v.size() && v[pos] == 'Z')
            ++pos;
        // Qt has no year 0: it counts 1 BC as -1.
        const int isoYear = bc ? -year : year;
        // Year 0 becomes -1 and "-0044" becomes -45.
        const QDate date(isoYear <= 0 ? isoYear - 1 : isoYear, month, day);
        // Comparing pos with the size refuses trailing text such as a zone offset. A second of 60
        // is allowed and carries over in the sum below: 23:59:60 becomes midnight of the next day.
        ok = ok && pos == v.size() && date.isValid() && hour < 24 && minute < 60 && second < 61;
        const qint64 ms = ok ? QDate(1970, 1, 1).daysTo(date) * kMSecsPerDay +
                                   ((hour * 60 + minute) * 60 + second) * 1000LL + millis
                             : 0;
        if (!ok || std::abs(ms - kPlistEpochMSecs) > kLargestDateMSecs)
            return fail(at, QStringLiteral("\"%1\" is not a date").arg(QString::fromUtf8(text)));
        *value = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        return true;
    }

    bool depthError(const char* at)
    {
        return fail(
            at, QStringLiteral("containers nest more than %1 levels deep").arg(PropertyList::maximumDepth));
    }

    // Reads one value whose opening tag begins at m_p. level counts the enclosing containers.
    bool parseValue(int level, QVariant* out)
    {
        // Kept for messages, so that a malformed number or date is reported at the line of its
        // opening tag.
        const char* at = m_p;
        Tag tag;
        if (!readTag(&tag))
            return false;
        const QByteArrayView name = tag.name;
        // A key element standing where a value belongs is read as a string too.
        if (name == "string" || name == "key") {
            if (tag.empty) {
                *out = QVariant(QStringLiteral(""));
                return true;
            }
            Text text;
            if (!readText(name, &text))
                return false;
            *out = QVariant(stringOf(text));
            return true;
        }
        if (name == "dict")
            return parseDict(at, tag, level, out);
        if (name == "array")
            return parseArray(at, tag, level, out);
        if (name == "true" || name == "false") {
            // Besides the empty form, an opening and a closing tag with only blanks between them
            // are accepted.
            if (!tag.empty) {
                skipSpace();
                if (!readClosingTag(name))
                    return false;
            }
            *out = QVariant(name == "true");
            return true;
        }
        if (name == "integer" || name == "real" || name == "date" || name == "data") {
            Text text;
            // An empty element leaves text empty: integer, real and date then fail, while data
            // gives an empty byte array. Base64 decoding skips characters outside its alphabet, so
            // line breaks and tabs inside data need no trimming.
            if (!tag.empty && !readText(name, &text))
                return false;
            const QByteArrayView bytes = text.bytes();
            if (name == "integer") {
                qint64 v = 0;
                if (!integerOf(at, bytes, &v))
                    return false;
                *out = QVariant(v);
            } else if (name == "real") {
                double d = 0;
                if (!realOf(at, bytes, &d))
                    return false;
                *out = QVariant(d);
            } else if (name == "date") {
                QDateTime d;
                if (!dateOf(at, bytes, &d))
                    return false;
                *out = QVariant(d);
            } else {
                *out = QVariant(QByteArray::fromBase64(bytes.toByteArray()));
            }
            return true;
        }
        return fail(at, QStringLiteral("<%1> is not a property-list element").arg(QString::fromUtf8(name)));
    }

    // Counts one more array element against the budget of what consumers may build.
    bool countEntry(const char* at)
    {
        // The count runs over the whole document, nested arrays included, and is raised before the
        // element is read.
        if (++m_entries <= m_entryBudget)
            return true;
        return fail(at, QStringLiteral("it holds more than %1 array elements").arg(m_entryBudget));
    }

    bool atClosingTag() const { return m_end - m_p >= 2 && m_p[0] == '<' && m_p[1] == '/'; }

    // The opening tag has already been consumed and arrives as tag; at is its position, for
    // messages. The root has level 0, so the test lets maximumDepth nested containers through and
    // refuses the next one.
    bool parseArray(const char* at, const Tag& tag, int level, QVariant* out)
    {
        if (level + 1 > PropertyList::maximumDepth)
            return depthError(at);
        QVariantList list;
        if (!tag.empty) {
            for (;;) {
                if (!skipMisc(false))
                    return false;
                // skipMisc answers true at the end of the data as well, so the end needs its own
                // test. The message names the line where the array began.
                if (m_p >= m_end)
                    return fail(at, QStringLiteral("<array> never ends"));
                if (atClosingTag()) {
                    if (!readClosingTag("array"))
                        return false;
                    break;
                }
                // Every element may become an entry of its own, whatever its kind.
                if (!countEntry(m_p))
                    return false;
                QVariant value;
                if (!parseValue(level + 1, &value))
                    return false;
                list.append(std::move(value));
            }
        }
        *out = QVariant(list);
        return true;
    }

    // Reads pairs of key and value, with blanks and comments allowed between them, under the same
    // depth limit as parseArray. A repeated key keeps its last value. Pairs do not count against
    // the element budget.
    bool parseDict(const char* at, const Tag& tag, int level, QVariant* out)
    {
        if (level + 1 > PropertyList::maximumDepth)
            return depthError(at);
        QVariantMap map;
        if (!tag.empty) {
            for (;;) {
                if (!skipMisc(false))
                    return false;
                if (m_p >= m_end)
                    return fail(at, QStringLiteral("<dict> never ends"));
                if (atClosingTag()) {
                    if (!readClosingTag("dict"))
                        return false;
                    break;
                }
                const char* keyAt = m_p;
                Tag keyTag;
                if (!readTag(&keyTag))
                    return false;
                if (keyTag.name != "key")
                    return fail(keyAt, QStringLiteral("<key> was expected in <dict>"));
                QString key;
                if (!keyTag.empty) {
                    Text text;
                    if (!readText("key", &text))
                        return false;
                    key = keyOf(text);
                } else {
                    key = QStringLiteral("");
                }
                if (!skipMisc(false))
                    return false;
                // Tested here so that the message can name the key; parseValue would only say that
                // a value was expected.
                if (m_p >= m_end || atClosingTag())
                    return fail(keyAt, QStringLiteral("the key \"%1\" has no value").arg(key));
                QVariant value;
                if (!parseValue(level + 1, &value))
                    return false;
                // Writers sort the keys: the hint makes those inserts constant time.
                map.insert(map.cend(), key, std::move(value));
            }
        }
        // Keyed archives written as XML keep each UID as a dictionary of the single key "CF$UID".
        if (map.size() == 1) {
            const auto uid = map.constFind(QStringLiteral("CF$UID"));
            // parseValue stores integers as qint64, hence LongLong. A negative number or a value
            // of another type leaves an ordinary dictionary.
            if (uid != map.cend() && uid->typeId() == QMetaType::LongLong && uid->toLongLong() >= 0) {
                *out = QVariant::fromValue(PlistUid{quint64(uid->toLongLong())});
                return true;
            }
        }
        *out = QVariant(map);
        return true;
    }

    // Accepts exactly one value, either inside a plist element or standing alone as the root.
    bool parseDocument(QVariant* root)
    {
        if (startsWith("\xEF\xBB\xBF", 3))
            m_p += 3;
        if (!skipMisc(true))
            return false;
        if (m_p >= m_end)
            return fail(m_p, QStringLiteral("there is no value"));
        const char* at = m_p;
        // The first tag is read ahead only to see whether it is plist. For a bare value the cursor
        // returns here, because parseValue reads the opening tag itself.
        const char* save = m_p;
        Tag tag;
        if (!readTag(&tag))
            return false;
        if (tag.name == "plist") {
            if (tag.empty)
                return fail(at, QStringLiteral("<plist> holds no value"));
            if (!skipMisc(false))
                return false;
            if (m_p >= m_end || atClosingTag())
                return fail(at, QStringLiteral("<plist> holds no value"));
            if (!parseValue(0, root) || !skipMisc(false))
                return false;
            if (m_p >= m_end)
                return fail(at, QStringLiteral("<plist> never ends"));
            if (!atClosingTag())
                return fail(m_p, QStringLiteral("<plist> holds more than one value"));
            if (!readClosingTag("plist"))
                return false;
        } else {
            // A document whose root element is a value itself.
            m_p = save;
            if (!parseValue(0, root))
                return false;
        }
        // Only blanks and comments may follow the root; anything else, a second root included,
        // fails below.
        for (;;) {
            skipSpace();
            if (!startsWith("<!--", 4))
                break;
            m_p += 4;
            if (!skipPast("-->", 3, QStringLiteral("a comment never ends")))
                return false;
        }
        if (m_p < m_end)
            return fail(m_p, QStringLiteral("there is more after the end of the property list"));
        return true;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // Decoded keys, found by their raw bytes in the input. Equal keys then share one QString
    // buffer throughout the tree.
    QHash<QByteArrayView, QString> m_keys;
    const qint64 m_entryBudget;
    qint64 m_entries = 0;
    // Empty means that nothing has failed yet; fail relies on this to keep the first message.
    QString m_error;
};

} // namespace

// Looks past a byte order mark and blanks for the first '<', so that other data, empty data
// included, gets a message of its own without a line number. On failure detail is written without
// a null test, so it must point to a QString.
QVariant XmlPlistReader::read(const QByteArray& data, QString* detail)
{
    const qsizetype first = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype i = first;
    while (i < data.size() && isSpace(data[i]))
        ++i;
    if (i >= data.size() || data[i] != '<') {
        *detail = QStringLiteral("The data is neither a binary nor an XML property list.");
        return QVariant();
    }
    // The parser starts again from the first byte, not from i, so that its line numbers include
    // the blanks passed over here.
    return Parser(data.constData(), data.size()).parse(detail);
}

} // namespace platform
