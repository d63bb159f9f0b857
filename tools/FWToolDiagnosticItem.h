#pragma once

#include "engine/FWDownloaderDelegate.h"
#include "tools/FWToolContainerView.h"
#include "tools/FWToolItem.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

// The diagnostics row of the tools tab: downloads the vendor's diagnostics gathering application, an
// archive, into the user's Downloads folder and offers to show it there. The archive is code that the user
// will run, so it is fetched through the downloaded-code rule: only from an allowed address and only with
// a successful HTTP status (an error page is never kept as the archive), and it replaces an earlier archive
// only once it has fully arrived.
class FWToolDiagnosticItem : public FWToolItem, public FWDownloaderDelegate
{
    Q_OBJECT
public:
    // Public for tool() and the tests, which want a fresh row; the application uses tool() only.
    FWToolDiagnosticItem() = default;
    static std::shared_ptr<FWToolDiagnosticItem> tool() { return sharedTool<FWToolDiagnosticItem>(); }
    QString className() const override { return QStringLiteral("FWToolDiagnosticItem"); }

    bool initView() override;

    // The archive's address on the download server, the information page on the web site, and the file
    // the archive is saved as (in the Downloads folder).
    static QUrl diagnosticToolURL();
    static QUrl diagnosticInfoURL();
    static QString diagnosticToolFilePath();
    // Where the archive arrives, beside that file; it is renamed to it once complete and removed when the
    // download fails, so that an earlier archive stays until a new one has fully arrived.
    static QString partialFilePath();

    // Actions: start the download (nothing while one runs), open the information page, and reveal the
    // last downloaded archive in the file manager.
    void downloadDiagnosticToolAction();
    void diagnosticToolInfoAction();
    void showFileBottonAction();

    // The path of the last completed download; empty before one and while a new one runs.
    QString downloadFilePath() const;
    bool isDownloading() const { return bool(m_downloader); }

    QPushButton* downloadButton() const { return m_downloadButton; }
    QPushButton* infoButton() const { return m_infoButton; }
    QLabel* infoText() const { return m_infoText; }

    // FWDownloaderDelegate
    void downloadStarted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadProgress(double progress, const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadCompleted(const std::shared_ptr<FWDownloader>& downloader) override;
    void downloadFailed(const std::shared_ptr<FWDownloader>& downloader) override;

private:
    void setDownloadFilePath(const QString& path);
    void setInfo(const QString& text);
    void setDownloadEnabled(bool enabled);
    // The alert "Tool download failed" with the cause; nothing without one (a cancel).
    void showDownloadFailed(const QString& cause);

    QPointer<QPushButton> m_downloadButton;
    QPointer<QPushButton> m_infoButton;
    QPointer<QLabel> m_infoText;
    std::shared_ptr<FWDownloader> m_downloader; // the running download, if any
    mutable std::mutex m_pathLock;
    QString m_downloadFilePath;
};
