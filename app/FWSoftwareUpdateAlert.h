#pragma once

#include "app/FWReleaseNotesView.h"
#include "app/FWUpdateFeedItem.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

// The dialogue that offers a newer version, from the interface resource "FWSoftwareUpdateAlert": the text
// "Version X is available — you have Y", the release notes, a link to the release-notes page when the feed
// names one, and the buttons "Download" (opens the item's address in the browser, for http and https
// addresses only) and "Later". Not modal. Either button, Escape and the window's close control hide it and
// report closed(); its owner then lets it go.
class FWSoftwareUpdateAlert : public QObject
{
    Q_OBJECT
public:
    explicit FWSoftwareUpdateAlert(const FWUpdateFeedItem& item, QObject* parent = nullptr);
    ~FWSoftwareUpdateAlert() override;

    // Fills the dialogue with another item (a later check found a newer one while it was open).
    void setItem(const FWUpdateFeedItem& item);
    const FWUpdateFeedItem& item() const { return m_item; }

    // Brings the dialogue to the front.
    void show();
    // Opens the item's address in the browser and closes the dialogue; an address that is not http or https
    // is not opened (logged).
    void downloadAction();
    // Closes the dialogue.
    void laterAction();

    // Whether an address may be handed to the browser from the feed.
    static bool isWebAddress(const QUrl& url);

Q_SIGNALS:
    void closed();

public:
    QDialog* window() const { return m_window; }
    QLabel* messageTextField() const { return m_messageTextField; }
    FWReleaseNotesView* releaseNotesView() const { return m_releaseNotesView; }
    QLabel* releaseNotesLinkField() const { return m_releaseNotesLinkField; }
    QPushButton* downloadButton() const { return m_downloadButton; }
    QPushButton* laterButton() const { return m_laterButton; }

private:
    void close();

    FWUpdateFeedItem m_item;
    QPointer<QDialog> m_window;
    QPointer<QLabel> m_messageTextField;
    QPointer<FWReleaseNotesView> m_releaseNotesView;
    QPointer<QLabel> m_releaseNotesLinkField;
    QPointer<QPushButton> m_downloadButton;
    QPointer<QPushButton> m_laterButton;
};
