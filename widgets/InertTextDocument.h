#pragma once

#include <QImage>
#include <QTextDocument>

#include <memory>

class QTextBrowser;

namespace widgets {

// A text document that loads nothing it refers to. Rich text from the network (release notes, a product's
// description, a licence agreement) may name pictures, style sheets or pages; a plain document or text
// browser would read a named local file whole, and a name such as "/dev/zero" or a FIFO never ends. Every
// picture here is a transparent 1x1 image, and every other resource is empty text. Nothing is fetched.
class InertTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit InertTextDocument(QObject* parent = nullptr);

    // The answer for a resource of the type: the placeholder picture for pictures, empty text otherwise.
    static QVariant inertResource(int type);
    // The transparent 1x1 picture that stands for every picture.
    static QImage placeholderPicture();

    // Gives the view an inert document of its own (owned by the view) with the settings of the one it
    // had, and turns off the view's link following, which would load the linked file through the view's
    // own loader. Call it before the view is filled: the view's text does not move over.
    static InertTextDocument* installOn(QTextBrowser* view);

    // An empty inert document with the settings of the view's document, without undo and shown by no view:
    // what fills or edits it costs no layout until show() hands it to the view.
    static std::unique_ptr<InertTextDocument> detachedFor(const QTextBrowser* view);
    // Makes the document the view's own, shown in place of the one it had, which goes when the view owned
    // it (installOn's, or one shown before).
    static InertTextDocument* show(QTextBrowser* view, std::unique_ptr<InertTextDocument> document);

    // An inert copy of the document's content and settings, for measuring it apart from its view
    // (QTextDocument::clone makes a plain document, which loads what the content names).
    static std::unique_ptr<InertTextDocument> copyOf(const QTextDocument& source);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    void takeSettingsOf(const QTextDocument& source);
};

} // namespace widgets
