#include "app/FWReleaseNotesView.h"

#include "base/VMLogger.h"
#include "platform/TextLayoutBounds.h"
#include "widgets/InertTextDocument.h"

FWReleaseNotesView::FWReleaseNotesView(QWidget* parent) : QTextBrowser(parent)
{
    // Every picture of the notes is a transparent 1x1 placeholder, every other resource empty.
    widgets::InertTextDocument::installOn(this);
    setReadOnly(true);
    setUndoRedoEnabled(false);
}

void FWReleaseNotesView::setNotes(const QString& notes)
{
    FW_OPERATION("-[FWReleaseNotesView setNotes:]");
    // Read and bounded where no view lays the text out, so that what the bounds leave out costs no layout.
    std::unique_ptr<widgets::InertTextDocument> document = widgets::InertTextDocument::detachedFor(this);
    if (Qt::mightBeRichText(notes))
        document->setHtml(notes);
    else
        document->setPlainText(notes);
    const platform::TextLayoutBounds::Dropped dropped = platform::TextLayoutBounds::apply(*document);
    if (dropped.any())
        FW_LOG(QStringLiteral("The release notes are shown in part: ") +
               dropped.leftOutBeyond(QStringLiteral("view")));
    widgets::InertTextDocument::show(this, std::move(document));
}

QVariant FWReleaseNotesView::loadResource(int type, const QUrl&)
{
    return widgets::InertTextDocument::inertResource(type);
}
