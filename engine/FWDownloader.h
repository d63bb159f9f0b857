#pragma once

#include "engine/FWDownloadKind.h"
#include "engine/FWDownloaderDelegate.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class HttpTask;
class HttpTransport;
} // namespace platform

// Fetches one URL with an HTTP GET, into memory or into a file, and reports to its delegate on the main
// thread. All downloaders share one HTTP session; its events arrive on the session's worker thread and are
// routed through a process-wide registry keyed by the task identifier, then handed to the main thread.
//
// Calling order: create with downloaderWithURL, set identifier, delegate and, when useful,
// representedObject, then call start or startWithDownloadFilePath once. A started downloader keeps itself
// alive until it has delivered its final report, whether or not the client still holds it.
//
// Threads: everything but waitUntilComplete and the session's class operations belongs to the main thread,
// and downloaders are destroyed there only (a background thread that held one hands it back).
//
// A download file that cannot be written (a full disk, a file-size limit) ends the download at once with
// downloadFailed and a POSIX error (domain "NSPOSIXErrorDomain", the errno, its text as description, the
// file's path in the failure reason); the file is marked for removal.
class FWDownloader : public std::enable_shared_from_this<FWDownloader>
{
public:
    // The end of a download, for threads that wait for it.
    struct CompletionCondition
    {
        std::mutex lock;
        std::condition_variable condition;
        bool finished = false;
    };

    // A new downloader with a suspended task for the URL, or none (the reason is logged). For anything that
    // will be run (packages, scripts) use codeDownloaderWithURL instead.
    static std::shared_ptr<FWDownloader> downloaderWithURL(const QUrl& url);
    // A new downloader, as downloaderWithURL, for code that will be run: an installer package, an uninstall
    // script, the diagnostics tool. Every row and tool that downloads such a file (single product and bundle
    // member rows, the update-all and remove-all tools, the diagnostics tool) must create its downloader
    // here, never with downloaderWithURL. A code download is held to FWDownloadedCodePolicy:
    // - when the URL fails the policy, start and startWithDownloadFilePath answer NO and log "Refused to
    //   download code from: <URL>"; no file is created, nothing is fetched and no report follows;
    // - a redirect to an address that fails the policy is not followed (that address is not contacted):
    //   the download fails with an "unsupported URL" error, and the refused address is logged;
    // - it completes only with a final HTTP status of 2xx; any other status fails it with an error of the
    //   domain "FWDownloader" whose code is the status;
    // - into memory (start) it is a script for the shell, as packages and archives go to files: a body that
    //   begins, after blanks, with "<", or a Content-Type of text/html, is a web page (a network sign-in
    //   page, say) and fails the download with the error ScriptIsWebPage of the domain "FWDownloader";
    //   a body that holds no command (scriptHoldsCommand) fails it with ScriptHoldsNoCommand;
    // - a failed code download keeps nothing: its file is marked for removal and its data is dropped.
    static std::shared_ptr<FWDownloader> codeDownloaderWithURL(const QUrl& url);
    // The codes of the errors that refuse a body as a script (HTTP statuses, the other codes of the domain,
    // are 100 and above).
    static constexpr qint64 ScriptIsWebPage = 1;
    static constexpr qint64 ScriptHoldsNoCommand = 2;
    // Whether a shell script holds a command: a line that, after blanks, is neither empty nor a comment.
    // An empty body, blanks or comments alone (a "#!" line included) would run as a success that removed
    // nothing. The one rule for every caller that hands scripts to the uninstall runner.
    static bool scriptHoldsCommand(const QByteArray& script);
    // The registered downloader of a task identifier, or none. Main thread.
    static std::shared_ptr<FWDownloader> downloaderWithID(quint64 taskIdentifier);
    // The shared session: at most 32 connections to one host; created on first use, never invalidated.
    static const std::shared_ptr<platform::HttpTransport>& sharedSession();
    // A free path for a new download file in the per-user temporary folder ("Plug In.pkg", then
    // "Plug In 1.pkg", "Plug In 2.pkg", ...), or none. Only the plain file name of the suggestion is used.
    static QString downloadFilePathWithSuggestedFileName(const QString& suggestedFileName);

    // The session's delegate operations; they run on the session's worker thread, look the downloader up,
    // log, and hand the event to the main thread without waiting.
    static void URLSession(platform::HttpTransport& session, quint64 dataTask,
                           const QByteArray& didReceiveData);
    static void URLSession(platform::HttpTransport& session, quint64 task,
                           const platform::Error& didCompleteWithError, int statusCode,
                           const QByteArray& contentType);
    static void URLSession(platform::HttpTransport& session,
                           const platform::Error& didBecomeInvalidWithError);

    ~FWDownloader();
    FWDownloader(const FWDownloader&) = delete;
    FWDownloader& operator=(const FWDownloader&) = delete;

    // Starts an in-memory download (at most the memory download limit of the settings, or the smaller
    // maximumDataSize); NO unless the task is still suspended.
    bool start();
    // Starts a download into a new empty file at the path (an existing file there is replaced); NO when the
    // path is missing, the task is not suspended, or the file cannot be created (then nothing follows).
    bool startWithDownloadFilePath(const QString& path);
    // Stops the download, which then fails with the cancellation error, and marks the file for removal.
    // From then on the download's end is a cancellation whatever the session delivers: also an end that
    // was already on its way to the main thread reports downloadFailed, and data still on its way is
    // dropped unreported. Does nothing once the final report has been made.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // For a thread other than the main thread: waits until the main thread has handled the end of the
    // download or the seconds have passed; YES when it has ended (also before the call).
    bool waitUntilComplete(double seconds);
    // Removes the download file when it is marked for removal; errors are ignored.
    void cleanUp();

    QUrl url() const { return m_url; }
    // The received data of an in-memory download (null before the first chunk).
    const QByteArray& data() const { return m_downloadData; }
    QString downloadFilePath() const { return m_downloadFilePath; }
    // The task's expected byte count: 0 before the body begins and once the task is released, -1 when the
    // server gave no length.
    qint64 expectedDataSize() const;
    quint64 currentDownloadDataSize() const { return m_downloadDataSize; }
    // The error that ended the download (a transport error, a write error on the file, or the status of a
    // code download); null when it completed.
    const platform::Error& error() const { return m_error; }
    // The HTTP status of the last response, after the redirects followed, as the session reports it with the
    // end of the transfer: 0 before that, when no response came, and after a failure to write the file
    // (whose transfer is stopped, not waited for). A plain download completes whatever the status: an error
    // page is its content.
    int statusCode() const { return m_statusCode; }
    // Whether this is a download of code (made by codeDownloaderWithURL).
    bool deliversCode() const { return m_deliversCode; }
    // Why the download did not deliver, in one or two sentences for the informative text of an alert, with
    // the address: the HTTP status, the address the downloaded-code rule refused, a web page or an empty
    // script in place of a script, a download file that could not be created or written, or the transport
    // error. Set when start or startWithDownloadFilePath answered NO for one of those reasons, and once
    // the download has failed; empty otherwise, after a cancel too (the user's own choice is no failure to
    // report). The address is shown without user name and password.
    QString failureText() const;
    // Whether the session has ended the transfer; its end may still be on its way to the main thread, where
    // the final report is made. Any thread.
    bool transferEnded() const;

    FWDownloaderDelegate* delegate() const;
    void setDelegate(FWDownloaderDelegate* delegate);
    // What the download is for; Unspecified until set.
    FWDownloadKind identifier() const { return m_identifier; }
    void setIdentifier(FWDownloadKind kind) { m_identifier = kind; }
    const std::any& representedObject() const { return m_representedObject; }
    void setRepresentedObject(std::any object) { m_representedObject = std::move(object); }
    // The largest body an in-memory download of this downloader takes, for a client that knows how large its
    // content can be; 0 (the default) leaves the memory download limit of the settings, which a larger value
    // does not raise. A larger body fails the download with HttpError::DataLengthExceedsMaximum. Set it
    // before start.
    qint64 maximumDataSize() const { return m_maximumDataSize; }
    void setMaximumDataSize(qint64 bytes) { m_maximumDataSize = std::max<qint64>(bytes, 0); }
    bool deleteDownloadFile() const { return m_deleteDownloadFile; }
    void setDeleteDownloadFile(bool on) { m_deleteDownloadFile = on; }
    CompletionCondition& downloadCompleteConditionLock() { return m_downloadCompleteConditionLock; }

    // The identifier the downloader is registered under; it stays after the task has been released.
    quint64 taskIdentifier() const { return m_taskIdentifier; }

private:
    struct PrivateTag
    {};

public:
    explicit FWDownloader(PrivateTag);

private:
    static std::shared_ptr<FWDownloader> make(const QUrl& url, bool deliversCode);
    // The redirect check of code downloads; runs on the session's worker thread.
    static bool mayFollowRedirectOfCode(const QUrl& url);

    bool initWithURL(const QUrl& url, bool deliversCode);
    bool refusesToDeliverCode(const char* operation);
    // The largest body start takes into memory.
    qint64 memoryLimit() const;
    void didReceiveData(const QByteArray& data);
    void didCompleteWithError(const platform::Error& error, int statusCode, const QByteArray& contentType);
    void didBecomeInvalidWithError(const platform::Error& error);
    void failWithWriteError(int errorNumber, const char* operation);
    void finish(platform::Error error);
    void markFinished();
    void signalCompletion();
    bool openDownloadFile(const QString& path);
    // Closes the download file; the errno of a failed close, else 0.
    int closeDownloadFile();

    // Why start or startWithDownloadFilePath answered NO, for failureText.
    enum class StartRefusal { None, CodePolicy, FileNotCreated };

    QUrl m_url;
    std::shared_ptr<platform::HttpTask> m_downloadTask;
    // The task as long as the downloader lives, for transferEnded (m_downloadTask goes at the end).
    std::shared_ptr<platform::HttpTask> m_task;
    QString m_downloadFilePath;
    int m_downloadFileHandle = -1; // the open download file's descriptor
    QByteArray m_downloadData;
    quint64 m_downloadDataSize = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastProgressUpdateDate;
    platform::Error m_error;
    bool m_deleteDownloadFile = false;
    FWDelegateHandle<FWDownloaderDelegate> m_delegate;
    FWDownloadKind m_identifier = FWDownloadKind::Unspecified;
    qint64 m_maximumDataSize = 0;
    std::any m_representedObject;
    CompletionCondition m_downloadCompleteConditionLock;

    quint64 m_taskIdentifier = 0;
    bool m_deliversCode = false;
    int m_statusCode = 0;
    bool m_finished = false;
    bool m_cancelled = false;
    StartRefusal m_startRefusal = StartRefusal::None;
    int m_startErrno = 0;
    QString m_startFailurePath; // the download file that could not be created
    // Set while started: the downloader owns itself until its final report.
    std::shared_ptr<FWDownloader> m_selfHold;
};
