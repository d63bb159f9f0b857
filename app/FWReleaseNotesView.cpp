#include "app/FWReleaseNotesView.h"

#include "widgets/InertTextDocument.h"

FWReleaseNotesView::FWReleaseNotesView(QWidget* parent) : QTextBrowser(parent)
{
    // Every picture of the notes is a transparent 1x1 placeholder, every other resource empty.
    platform::InertTextDocument::installOn(this);
    setReadOnly(true);
    setUndoRedoEnabled(false);
}

void FWReleaseNotesView::setNotes(const QString& notes)
{
    if (Qt::mightBeRichText(notes))
        setHtml(notes);
    else
        setPlainText(notes);
}

QVariant FWReleaseNotesView::loadResource(int type, const QUrl&)
{
    return platform::InertTextDocument::inertResource(type);
}
