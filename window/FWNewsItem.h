#pragma once

#include "catalogue/VMNewsItem.h"
#include "engine/FWDownloaderDelegate.h"
#include "items/FWRowHost.h"
#include "items/FWUINode.h"
#include "window/FWNewsInfoView.h"
#include "window/FWNewsItemHeaderView.h"

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class FWMoreInfoNewsItem;

// A row of the news tab: the headline, and one detail row with the news picture. The picture is
// downloaded when the row is expanded, until it has arrived; a click on it opens the news page. A double
// click on the headline asks the manager, through "expandFWNewsItem" with the row as object, to expand
// or collapse the row.
//
// Made by newsItemWithVMNewsItem and held by std::shared_ptr; main thread only. The row owns its views.
class FWNewsItem : public QObject,
                   public FWUINode,
                   public FWNewsInfoViewDelegate,
                   public FWDownloaderDelegate,
                   public FWNewsItemHeaderViewDelegate,
                   public std::enable_shared_from_this<FWNewsItem>
{
    Q_OBJECT
public:
    // None (and the log line "newsItem = nil") without an entry.
    static std::shared_ptr<FWNewsItem> newsItemWithVMNewsItem(const std::shared_ptr<VMNewsItem>& newsItem);
    ~FWNewsItem() override;

    const std::shared_ptr<VMNewsItem>& newsItem() const { return m_newsItem; }
    QString newsImageURL() const { return m_newsImageURL; }
    FWRowHost* installManager() const;
    const std::shared_ptr<FWMoreInfoNewsItem>& moreInfoItem() const { return m_moreInfoItem; }

    // The row protocol. The view is loaded on the first call.
    void setInstallManager(FWRowHost* installManager) override;
    QWidget* view() override;
    FWUINodeList childItems() override;
    // Starts the picture's download while there is no picture.
    bool shouldExpand() override;
    bool shouldCollapse() override { return true; }
    bool shouldSelect() override { return true; }
    // The headline, as the row shows it.
    QString accessibleTitle() override;

    // Opens the news page in the browser; nothing when the entry names no web address.
    void moreInfoButtonAction();

    void doubleClicked(QMouseEvent* event) override;
    void mouseDown(QMouseEvent* event, FWNewsInfoView* view) override;
    void mouseDragged(QMouseEvent* event, FWNewsInfoView* view) override;
    void mouseUp(QMouseEvent* event, FWNewsInfoView* view) override;

    void downloadStarted(const std::shared_ptr<FWDownloader>&) override {}
    void downloadProgress(double, const std::shared_ptr<FWDownloader>&) override {}
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>&) override {}

    // The row's controls (none before view() or when the layout could not be loaded).
    FWNewsItemHeaderView* headlineView() const { return m_headlineView; }
    QLabel* headlineTextField() const { return m_headlineTextField; }
    QWidget* moreInfoView() const { return m_moreInfoView; }
    FWNewsInfoView* newsInfoView() const { return m_newsInfoView; }

private:
    struct PrivateTag
    {};

public:
    FWNewsItem(PrivateTag, const std::shared_ptr<VMNewsItem>& newsItem);

private:
    void loadView();

    const std::shared_ptr<VMNewsItem> m_newsItem;
    QString m_newsImageURL;
    FWDelegateHandle<FWRowHost> m_installManager;
    std::shared_ptr<FWMoreInfoNewsItem> m_moreInfoItem;

    bool m_viewLoaded = false;
    QPointer<FWNewsItemHeaderView> m_headlineView;
    QPointer<QLabel> m_headlineTextField;
    QPointer<QWidget> m_moreInfoView;
    QPointer<FWNewsInfoView> m_newsInfoView;
    // The downloaded picture, kept for a view made after it arrived (a list makes views only when shown).
    QImage m_newsImage;
};
