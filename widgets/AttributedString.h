#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QTextCursor;
class QTextDocument;

namespace widgets {

// Text in runs, each with its own font and colour: the styled titles and descriptions of the rows.
class AttributedString
{
public:
    struct Run
    {
        QString text;
        QFont font;
        QColor color;
    };

    AttributedString() = default;
    AttributedString(const QString& text, const QFont& font, const QColor& color)
    {
        append(text, font, color);
    }

    void append(const QString& text, const QFont& font, const QColor& color);
    void append(const AttributedString& other);

    const QList<Run>& runs() const { return m_runs; }
    bool isEmpty() const;
    QString string() const;

    // Inserts the runs at the cursor, each in its own character format.
    void insertInto(QTextCursor& cursor) const;
    // A document of the runs, laid out on lines broken only where the text has a line break.
    void fillDocument(QTextDocument& document) const;

    // A font of the family at a size in device-independent pixels, which are the points of the
    // platform whose metrics the vendor's layouts use.
    static QFont font(const QString& family, int pixelSize, bool bold = false);

    bool operator==(const AttributedString& other) const;

private:
    QList<Run> m_runs;
};

} // namespace widgets
