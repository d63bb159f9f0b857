/*
 * Runs one download at a time from the row's button and reports its outcome in the row's text and
 * in alerts. The action asks FWCodeDownloadStart for a downloader that writes to a partial file
 * and keeps it in m_downloader, which marks a download as running. The callbacks that follow act
 * only if they come from that downloader. Completion renames the partial file to the archive and
 * records its path for the "Show in Finder" button; failure removes the partial file. Both release
 * m_downloader first, so that the next download can start.
 */
#include "tools/FWToolDiagnosticItem.h"

#include "base/VMLogger.h"
#include "engine/FWCodeDownloadStart.h"
#include "engine/FWDownloader.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"
#include "tools/FWToolContainerView.h"
#include "widgets/Alert.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool FWToolDiagnosticItem::initView()
{
    FW_OPERATION("-[FWToolDiagnosticItem initView]");
    if (!FWToolItem::initView())
        return false;
    QWidget* root = contentView();
    m_downloadButton = widgets::outlet<QPushButton>(root, "downloadButton");
    m_infoButton = widgets::outlet<QPushButton>(root, "infoButton");
    m_infoText = widgets::outlet<QLabel>(root, "infoText");
    // A missing control is logged but does not fail the row: each later use checks its pointer, so
    // the remaining controls keep working.
    if (root && (!m_downloadButton || !m_infoButton || !m_infoText))
        FW_LOG(QStringLiteral("The diagnostics row lacks a control"));
    if (m_downloadButton)
        QObject::connect(m_downloadButton, &QPushButton::clicked, this,
                         [this] { downloadDiagnosticToolAction(); });
    if (m_infoButton)
        QObject::connect(m_infoButton, &QPushButton::clicked, this, [this] { diagnosticToolInfoAction(); });
    if (m_infoText)
        m_infoText->clear();
    return true;
}

QUrl FWToolDiagnosticItem::diagnosticToolURL()
{
    return QUrl(platform::Settings::downloadServer() +
                QStringLiteral("/VM_installers/FW_GatherDiagnostics.app.zip"));
}

QUrl FWToolDiagnosticItem::diagnosticInfoURL()
{
    return QUrl(platform::Settings::webSite() + QStringLiteral("/pages/level-2-tech-support"));
}

QString FWToolDiagnosticItem::diagnosticToolFilePath()
{
    return QDir(platform::Paths::downloads()).filePath(QStringLiteral("FW_GatherDiagnostics.app.zip"));
}

// Adds the suffix to the full path, so the partial file shares the archive's folder. The final
// rename depends on this, since it cannot move a file to another file system.
QString FWToolDiagnosticItem::partialFilePath()
{
    return diagnosticToolFilePath() + QStringLiteral(".part");
}

QString FWToolDiagnosticItem::downloadFilePath() const
{
    // The lock is held while the string is copied, so a caller on another thread gets the old path
    // or the new one, never one in the middle of a change.
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_downloadFilePath;
}

void FWToolDiagnosticItem::setDownloadFilePath(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_downloadFilePath = path;
}

void FWToolDiagnosticItem::setInfo(const QString& text)
{
    // The pointer turns null when the label is destroyed, so a download that outlasts the row's
    // view can still report without effect.
    if (m_infoText)
        m_infoText->setText(text);
}

void FWToolDiagnosticItem::setDownloadEnabled(bool enabled)
{
    if (m_downloadButton)
        m_downloadButton->setEnabled(enabled);
}

void FWToolDiagnosticItem::downloadDiagnosticToolAction()
{
    FW_OPERATION("-[FWToolDiagnosticItem downloadDiagnosticToolAction:]");
    // A second download to the same file while one runs would interleave two writers in one archive.
    if (m_downloader)
        return;
    const QUrl url = diagnosticToolURL();
    // The archive arrives under a name of its own and takes the archive's name only once complete, so that
    // a failed download never costs the user the archive from an earlier one.
    const QString path = partialFilePath();
    // A new user may have no Downloads folder yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FWCodeDownloadStart start =
        FWCodeDownloadStart::start(url, FWDownloadKind::DiagnosticTool, this, path);
    if (start.started()) {
        // The callbacks recognise their download by this pointer and drop everything while it is
        // empty. It also makes a further click return early, even if the button could not be
        // disabled.
        m_downloader = start.downloader;
        setDownloadEnabled(false);
        return;
    }
    FW_LOG_ERROR(QStringLiteral("Couldn't start the download of the diagnostic tool from: ") +
                 url.toString());
    setInfo(QStringLiteral("Download failed"));
    setDownloadEnabled(true);
    // A refusal for want of an address shows only in the row's text; other refusals also raise an
    // alert with their cause.
    if (start.refusal != FWCodeDownloadStart::Refusal::NoAddress)
        showDownloadFailed(start.failureText);
}

void FWToolDiagnosticItem::showDownloadFailed(const QString& cause)
{
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    // Checked before the alert is created, so an early return leaves no alert without an owner.
    if (cause.isEmpty() || !manager)
        return;
    auto* alert = new widgets::Alert;
    alert->setMessageText(QStringLiteral("Tool download failed"));
    alert->setInformativeText(cause);
    alert->addButton(QStringLiteral("Ok"));
    manager->showAlert(alert);
}

void FWToolDiagnosticItem::diagnosticToolInfoAction()
{
    platform::Workspace::openWebPage(diagnosticInfoURL());
}

void FWToolDiagnosticItem::showFileBottonAction()
{
    const QString path = downloadFilePath();
    if (!path.isEmpty())
        platform::Workspace::revealFile(path);
}

void FWToolDiagnosticItem::downloadStarted(const std::shared_ptr<FWDownloader>& downloader)
{
    // Drops a late report from an earlier download, which would otherwise change the row's state
    // while a newer one runs.
    if (!downloader || downloader != m_downloader)
        return;
    setInfo(QStringLiteral("Downloading Tool..."));
    setDownloadEnabled(false);
    // Until this download completes there is nothing to reveal, and showFileBottonAction does
    // nothing on an empty path.
    setDownloadFilePath(QString());
}

// The row shows a fixed text while the download runs, so progress is not displayed.
void FWToolDiagnosticItem::downloadProgress(double, const std::shared_ptr<FWDownloader>&) {}

void FWToolDiagnosticItem::downloadCompleted(const std::shared_ptr<FWDownloader>& downloader)
{
    FW_OPERATION("-[FWToolDiagnosticItem downloadCompleted:]");
    if (!downloader || downloader != m_downloader)
        return;
    // Releases only the row's share; the caller's pointer keeps the downloader alive for the path
    // read below.
    m_downloader.reset();
    setDownloadEnabled(true);
    const QString partial = downloader->downloadFilePath();
    const QString archive = diagnosticToolFilePath();
    // rename replaces an earlier archive in one step: the folder holds the old one or the new one.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(archive).constData()) != 0) {
        FW_LOG_ERROR(QStringLiteral("Couldn't move the diagnostic tool to: %1 (%2)")
                         .arg(archive, QString::fromLocal8Bit(std::strerror(errno))));
        // An earlier archive is untouched by the failed rename. The recorded path stays as it was,
        // since it is set only after a successful one.
        QFile::remove(partial);
        setInfo(QStringLiteral("Download failed"));
        return;
    }
    setInfo(QString());
    setDownloadFilePath(archive);

    auto* alert = new widgets::Alert;
    alert->setMessageText(QStringLiteral("Tool download completed"));
    alert->setInformativeText(QStringLiteral("The diagnostic tool was downloaded to your download folder. "
                                             "Please unzip, launch it, and follow the instructions."));
    alert->addButton(QStringLiteral("Ok"));
    const int show = alert->addButton(QStringLiteral("Show in Finder"));
    // The alert may still be open when the row is gone; the guarded pointer is then null and the
    // button does nothing.
    QPointer<FWToolDiagnosticItem> self(this);
    alert->setButtonAction(show, [self] {
        if (self)
            self->showFileBottonAction();
    });
    FWInstallManager::sharedInstallManager()->showAlert(alert);
}

void FWToolDiagnosticItem::downloadFailed(const std::shared_ptr<FWDownloader>& downloader)
{
    if (!downloader || downloader != m_downloader)
        return;
    m_downloader.reset();
    // Whatever arrived is gone now, not when the downloader goes, so that a new download to the same
    // file is never removed by the old one.
    downloader->cleanUp();
    setInfo(QStringLiteral("Download failed"));
    setDownloadEnabled(true);
    showDownloadFailed(downloader->failureText());
}
