#include "app/FWReleaseNotesView.h"

#include <QImage>
#include <QTextDocument>

FWReleaseNotesView::FWReleaseNotesView(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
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
    // Notes from the network name no file of this machine and nothing to fetch. An empty answer would not
    // do: the document then reads a local file itself, whole ("/dev/zero" never ends). An empty picture or
    // text is an answer, and is what the notes get.
    if (type == QTextDocument::ImageResource)
        return QImage();
    return QString();
}
