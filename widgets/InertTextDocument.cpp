/*
 * Answers every resource request of a rich text document from memory, and moves such documents in
 * and out of text browsers. A view gets one either directly through installOn, before it is
 * filled, or by filling the result of detachedFor and passing it to show. Both routes, like
 * copyOf, carry over the settings of an existing document first.
 */
#include "widgets/InertTextDocument.h"

#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>

namespace widgets {

InertTextDocument::InertTextDocument(QObject* parent) : QTextDocument(parent) {}

QImage InertTextDocument::placeholderPicture()
{
    static const QImage picture = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return picture;
}

QVariant InertTextDocument::inertResource(int type)
{
    // An empty picture would not do: the layout then reads the picture's file by its name itself.
    if (type == QTextDocument::ImageResource)
        return placeholderPicture();
    return QString();
}

// QTextDocument asks here for resources it doesn't already hold; the base implementation, which
// may read files, is deliberately not called.
QVariant InertTextDocument::loadResource(int type, const QUrl&)
{
    return inertResource(type);
}

// Must run before HTML is set, since a default style sheet affects only HTML inserted afterwards.
void InertTextDocument::takeSettingsOf(const QTextDocument& source)
{
    setDefaultFont(source.defaultFont());
    setDefaultTextOption(source.defaultTextOption());
    setDefaultStyleSheet(source.defaultStyleSheet());
    setDocumentMargin(source.documentMargin());
    setIndentWidth(source.indentWidth());
    setUseDesignMetrics(source.useDesignMetrics());
    setDefaultCursorMoveStyle(source.defaultCursorMoveStyle());
    setBaseUrl(source.baseUrl());
}

InertTextDocument* InertTextDocument::installOn(QTextBrowser* view)
{
    if (!view)
        return nullptr;
    auto* document = new InertTextDocument(view);
    // The settings are read before setDocument, which may delete the previous document.
    if (const QTextDocument* previous = view->document())
        document->takeSettingsOf(*previous);
    view->setDocument(document);
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    return document;
}

std::unique_ptr<InertTextDocument> InertTextDocument::detachedFor(const QTextBrowser* view)
{
    auto document = std::make_unique<InertTextDocument>();
    document->setUndoRedoEnabled(false);
    if (view && view->document())
        document->takeSettingsOf(*view->document());
    return document;
}

InertTextDocument* InertTextDocument::show(QTextBrowser* view, std::unique_ptr<InertTextDocument> document)
{
    // With a null view, the document passed in is destroyed on return.
    if (!view || !document)
        return nullptr;
    // A view deletes only the document of its own internal control, and does so as it takes the new one; a
    // document given to it stays its child until it goes.
    QTextDocument* previous = view->document();
    // Decided before the switch, while previous is certainly alive. A document parented to the
    // view's internal control gives false here, which avoids deleting it twice.
    const bool ownedByView = previous && previous->parent() == view;
    InertTextDocument* shown = document.release();
    shown->setParent(view);
    view->setDocument(shown);
    if (ownedByView)
        delete previous;
    return shown;
}

std::unique_ptr<InertTextDocument> InertTextDocument::copyOf(const QTextDocument& source)
{
    auto copy = std::make_unique<InertTextDocument>();
    copy->takeSettingsOf(source);
    // The page size carries the layout width, so the copy breaks its lines at the same width as
    // the source.
    copy->setPageSize(source.pageSize());
    if (!source.isEmpty()) {
        QTextCursor cursor(copy.get());
        cursor.insertFragment(QTextDocumentFragment(&source));
    }
    // The inserted fragment doesn't bring the root frame's own format, such as its margins, so
    // that is copied separately.
    copy->rootFrame()->setFrameFormat(source.rootFrame()->frameFormat());
    return copy;
}

} // namespace widgets
