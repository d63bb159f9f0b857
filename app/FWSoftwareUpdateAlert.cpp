/*
 * Builds the update dialogue and keeps it filled from one feed item. The constructor loads the
 * panel, finds and connects its widgets and hands over to setItem(), which can run again later on
 * the same dialogue. The link and Download handlers read m_item when clicked, so they act on the
 * item filled in last. Both buttons and the panel's own finish end in close(), which hides the
 * panel and tells the owner.
 */
#include "app/FWSoftwareUpdateAlert.h"

#include "app/FWReleaseNotesView.h"
#include "base/VMLogger.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "widgets/Appearance.h"
#include "widgets/PlainText.h"
#include "widgets/UiLoader.h"
#include "widgets/Windows.h"

FWSoftwareUpdateAlert::FWSoftwareUpdateAlert(const FWUpdateFeedItem& item, QObject* parent) : QObject(parent)
{
    FW_OPERATION("-[FWSoftwareUpdateAlert initWithItem:]");
    QWidget* root = widgets::UiLoader::load(QStringLiteral("FWSoftwareUpdateAlert"));
    m_window = qobject_cast<QDialog*>(root);
    // A resource whose root is no QDialog also ends here; the root has no other owner and is
    // deleted, and deleting null is harmless when the load itself failed.
    if (!m_window) {
        delete root;
        FW_LOG(QStringLiteral("Couldn't instantiate 'FWSoftwareUpdateAlert' panel"));
    } else {
        m_window->setWindowFlags(Qt::Dialog);
        widgets::Appearance::setDark(m_window);
        m_messageTextField = widgets::outlet<QLabel>(m_window, "messageTextField");
        m_releaseNotesView = widgets::outlet<FWReleaseNotesView>(m_window, "releaseNotesView");
        m_releaseNotesLinkField = widgets::outlet<QLabel>(m_window, "releaseNotesLinkField");
        m_downloadButton = widgets::outlet<QPushButton>(m_window, "downloadButton");
        m_laterButton = widgets::outlet<QPushButton>(m_window, "laterButton");
        if (m_downloadButton)
            connect(m_downloadButton, &QPushButton::clicked, this, [this] { downloadAction(); });
        if (m_laterButton)
            connect(m_laterButton, &QPushButton::clicked, this, [this] { laterAction(); });
        if (m_releaseNotesLinkField)
            connect(m_releaseNotesLinkField, &QLabel::linkActivated, this,
                    [this] { platform::Workspace::openWebPage(m_item.releaseNotesURL); });
        // The window's own close control and Escape are "Later".
        connect(m_window, &QDialog::finished, this, [this] { close(); });
    }
    // Runs also without a panel, so that item() returns the item in either case.
    setItem(item);
}

FWSoftwareUpdateAlert::~FWSoftwareUpdateAlert()
{
    // The panel is not a child of this object, so it has to be deleted here; the QPointer is null
    // if it has already gone.
    delete m_window;
}

bool FWSoftwareUpdateAlert::isWebAddress(const QUrl& url)
{
    return platform::Workspace::isWebPage(url);
}

void FWSoftwareUpdateAlert::setItem(const FWUpdateFeedItem& item)
{
    m_item = item;
    // The version comes from the feed: shown literally.
    widgets::setPlainText(m_messageTextField,
                          QStringLiteral("Version %1 is available — you have %2")
                              .arg(item.displayVersionString, platform::Settings::bundleVersion()));
    if (m_releaseNotesView) {
        m_releaseNotesView->setNotes(item.itemDescription);
        // Notes of nothing but white space trim to an empty text and hide the view.
        m_releaseNotesView->setVisible(!item.itemDescription.trimmed().isEmpty());
    }
    if (m_releaseNotesLinkField) {
        const bool hasLink = isWebAddress(item.releaseNotesURL);
        // Percent-encoding comes first, then HTML escaping: an address ending in ?a=1&b=2 is
        // written as ?a=1&amp;b=2, and a quotation mark cannot end the href early. Without a link
        // the text is cleared, because the dialogue may have been filled with an item that had
        // one.
        m_releaseNotesLinkField->setText(
            hasLink ? QStringLiteral("<a href=\"%1\">Release notes</a>")
                          .arg(item.releaseNotesURL.toString(QUrl::FullyEncoded).toHtmlEscaped())
                    : QString());
        m_releaseNotesLinkField->setTextFormat(Qt::RichText); // our own link, the address escaped in it
        m_releaseNotesLinkField->setToolTip(hasLink ? widgets::plainToolTip(item.releaseNotesURL.toString())
                                                    : QString());
        m_releaseNotesLinkField->setVisible(hasLink);
    }
    if (m_downloadButton)
        m_downloadButton->setEnabled(isWebAddress(item.fileURL));
}

void FWSoftwareUpdateAlert::show()
{
    widgets::orderFront(m_window);
}

void FWSoftwareUpdateAlert::downloadAction()
{
    FW_OPERATION("-[FWSoftwareUpdateAlert downloadAction:]");
    // The method is public, so the disabled button alone does not keep a bad address out. Only a
    // refusal leaves the dialogue open; any other result closes it.
    if (platform::Workspace::openWebPage(m_item.fileURL) == platform::Workspace::WebPageOpening::Refused) {
        FW_LOG(QStringLiteral("Refused to open the update's address: ") + m_item.fileURL.toString());
        return;
    }
    close();
}

void FWSoftwareUpdateAlert::laterAction()
{
    close();
}

void FWSoftwareUpdateAlert::close()
{
    if (m_window)
        m_window->hide();
    // Emitted last: the owner may let this object go in response, so no member may be touched
    // afterwards.
    Q_EMIT closed();
}
