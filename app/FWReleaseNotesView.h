#pragma once

#include <QTextBrowser>

// A read-only view of release notes from the update feed. The notes come from the network, so the view
// loads nothing they refer to (no pictures, style sheets or pages, neither local files nor remote ones) and
// follows no link by itself.
class FWReleaseNotesView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit FWReleaseNotesView(QWidget* parent = nullptr);

    // Shows the notes as HTML when they look like rich text, else as plain text, within the bounds of
    // platform::TextLayoutBounds; what they leave out is logged in one line.
    void setNotes(const QString& notes);

    // What the view itself would load (a source it is sent to): nothing, like its document.
    QVariant loadResource(int type, const QUrl& name) override;
};
