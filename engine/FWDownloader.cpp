#include "engine/FWDownloader.h"

#include "base/VMLogger.h"
#include "engine/FWDownloadedCodePolicy.h"
#include "platform/HttpError.h"
#include "platform/HttpRequest.h"
#include "platform/HttpTask.h"
#include "platform/HttpTransport.h"
#include "platform/HttpTransportDelegate.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr qsizetype InitialDataCapacity = 1000000;

// The process-wide registry of downloaders by task identifier. It does not own them: an entry is made when a
// downloader is created and removed when it is destroyed. The URL and the kind of download are copied into
// the entry so that the session's thread can log and judge without touching the downloader; `finished` is
// set when the downloader has delivered its final report, after which the session's events for it are
// dropped there.
struct RegistryEntry
{
    std::weak_ptr<FWDownloader> downloader;
    QUrl url;
    bool deliversCode = false;
    bool finished = false;
};

struct Registry
{
    std::mutex registryLock;
    std::unordered_map<quint64, RegistryEntry> entries;
};

Registry& registry()
{
    static Registry* theRegistry =
        new Registry; // never destroyed: the session's thread may look it up at exit
    return *theRegistry;
}

// Checks without taking a reference: a reference taken on the session's thread could end up destroying the
// downloader there. False for an identifier that is not registered or whose downloader has finished.
bool registeredAndRunning(quint64 taskIdentifier, QUrl* url = nullptr, bool* deliversCode = nullptr)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.registryLock);
    const auto it = r.entries.find(taskIdentifier);
    if (it == r.entries.end() || it->second.finished)
        return false;
    if (url)
        *url = it->second.url;
    if (deliversCode)
        *deliversCode = it->second.deliversCode;
    return true;
}

std::vector<quint64> registeredIdentifiers()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.registryLock);
    std::vector<quint64> identifiers;
    identifiers.reserve(r.entries.size());
    for (const auto& [identifier, entry] : r.entries)
        identifiers.push_back(identifier);
    return identifiers;
}

QString errorText(const platform::Error& error)
{
    QString text =
        QStringLiteral("%1 (%2 %3)").arg(error.description(), error.domain, QString::number(error.code));
    if (!error.localizedFailureReason.isEmpty())
        text += QStringLiteral(": ") + error.localizedFailureReason;
    return text;
}

bool isSuccessStatus(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

// What ends a code download whose server answered with anything but success: the body is an error page
// (or nothing at all), never the package or script that was asked for.
platform::Error statusError(int statusCode, const QUrl& url)
{
    return platform::Error::make(
        QStringLiteral("FWDownloader"), statusCode,
        QStringLiteral("The server answered with HTTP status %1.").arg(statusCode),
        QStringLiteral("A package or script is only taken from a successful (2xx) answer: ") +
            url.toString());
}

// An in-memory code download is a script for the shell. A network sign-in page, a proxy or a server that
// is being repaired answers with a web page, often with a success status, and the shell would run its
// markup as commands. This keeps such pages away from the shell; it is no defence against a server that
// sends a hostile script, which no look at the bytes could tell.
bool isWebPage(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
    if (mediaType == "text/html")
        return true;
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    qsizetype i = body.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a byte-order mark is no part of a script
    while (i < body.size() && isBlank(body[i]))
        ++i;
    return i < body.size() && body[i] == '<';
}

platform::Error emptyScriptError(const QUrl& url)
{
    return platform::Error::make(QStringLiteral("FWDownloader"), FWDownloader::ScriptHoldsNoCommand,
                                 QStringLiteral("The server sent a script without a command."),
                                 QStringLiteral("Nothing was run. ") + url.toString());
}

platform::Error webPageError(const QUrl& url)
{
    return platform::Error::make(
        QStringLiteral("FWDownloader"), FWDownloader::ScriptIsWebPage,
        QStringLiteral("The server sent a web page instead of the script."),
        QStringLiteral("A network sign-in page or a proxy may stand in the way: sign in to the network, "
                       "or try again later. Nothing was run. ") +
            url.toString());
}

platform::Error writeError(int errorNumber, const QString& path)
{
    return platform::Error::make(QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
                                 QString::fromLocal8Bit(std::strerror(errorNumber)),
                                 QStringLiteral("Couldn't write to download file at: ") + path);
}

// Writes all of the bytes; the errno of the failure, else 0. A short write is followed by another, which
// then reports why the file took no more (EFBIG at a file-size limit, ENOSPC on a full disk).
int writeAll(int fd, const QByteArray& data)
{
    const char* next = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        next += written;
        left -= size_t(written);
    }
    return 0;
}

class SessionDelegate final : public platform::HttpTransportDelegate
{
public:
    void didReceiveData(platform::HttpTransport& session, quint64 taskIdentifier,
                        const QByteArray& data) override
    {
        FWDownloader::URLSession(session, taskIdentifier, data);
    }
    void didComplete(platform::HttpTransport& session, quint64 taskIdentifier, const platform::Error& error,
                     int statusCode, const QByteArray& contentType) override
    {
        FWDownloader::URLSession(session, taskIdentifier, error, statusCode, contentType);
    }
    void didBecomeInvalid(platform::HttpTransport& session, const platform::Error& error) override
    {
        FWDownloader::URLSession(session, error);
    }
};

void shutDownSharedSession()
{
    FWDownloader::sharedSession()->shutdown();
}

} // namespace

FWDownloader::FWDownloader(PrivateTag) {}

const std::shared_ptr<platform::HttpTransport>& FWDownloader::sharedSession()
{
    static SessionDelegate* const delegate = new SessionDelegate; // never destroyed: it outlives the session
    static const std::shared_ptr<platform::HttpTransport> session = [] {
        platform::HttpTransport::Configuration configuration;
        configuration.maximumConnectionsPerHost = 32;
        configuration.receiveBufferSize = 512 * 1024;
        std::shared_ptr<platform::HttpTransport> transport =
            platform::HttpTransport::create(configuration, delegate);
        // The worker must be gone before the application object and the libraries' own exit handlers.
        if (QCoreApplication::instance())
            qAddPostRoutine(&shutDownSharedSession);
        return transport;
    }();
    return session;
}

std::shared_ptr<FWDownloader> FWDownloader::downloaderWithURL(const QUrl& url)
{
    return make(url, false);
}

std::shared_ptr<FWDownloader> FWDownloader::codeDownloaderWithURL(const QUrl& url)
{
    return make(url, true);
}

std::shared_ptr<FWDownloader> FWDownloader::make(const QUrl& url, bool deliversCode)
{
    FW_OPERATION("+[FWDownloader make::]");
    if (url.isEmpty()) {
        FW_LOG_ERROR(QStringLiteral("url = nil"));
        return nullptr;
    }
    auto downloader = std::make_shared<FWDownloader>(PrivateTag{});
    if (!downloader->initWithURL(url, deliversCode))
        return nullptr;
    return downloader;
}

bool FWDownloader::mayFollowRedirectOfCode(const QUrl& url)
{
    FW_OPERATION("+[FWDownloader mayFollowRedirectOfCode:]");
    if (FWDownloadedCodePolicy::mayDeliverCode(url))
        return true;
    FW_LOG_ERROR(QStringLiteral("Refused to download code from: ") + url.toString());
    return false;
}

bool FWDownloader::scriptHoldsCommand(const QByteArray& script)
{
    qsizetype i = script.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a byte-order mark is no part of a script
    while (i < script.size()) {
        while (i < script.size() && (script[i] == ' ' || script[i] == '\t' || script[i] == '\r' ||
                                     script[i] == '\f' || script[i] == '\v'))
            ++i;
        if (i < script.size() && script[i] != '\n' && script[i] != '#')
            return true;
        const qsizetype end = script.indexOf('\n', i);
        if (end < 0)
            break;
        i = end + 1;
    }
    return false;
}

bool FWDownloader::initWithURL(const QUrl& url, bool deliversCode)
{
    FW_OPERATION("-[FWDownloader initWithURL:]");
    m_url = url;
    m_deliversCode = deliversCode;
    m_downloadDataSize = 0;
    m_deleteDownloadFile = false;
    std::optional<platform::HttpRequest> request =
        platform::HttpRequest::withURL(url, double(platform::Settings::idleTimeoutMs()) / 1000.0);
    if (!request) {
        FW_LOG_ERROR(QStringLiteral("theRequest = nil"));
        return false;
    }
    if (deliversCode)
        request->mayFollowRedirect = &FWDownloader::mayFollowRedirectOfCode;
    m_downloadTask = sharedSession()->dataTaskWithRequest(*request);
    if (!m_downloadTask) {
        FW_LOG_ERROR(QStringLiteral("_downloadTask = nil"));
        return false;
    }
    m_task = m_downloadTask;
    m_taskIdentifier = m_downloadTask->taskIdentifier();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.registryLock);
    r.entries[m_taskIdentifier] = RegistryEntry{weak_from_this(), url, deliversCode, false};
    return true;
}

FWDownloader::~FWDownloader()
{
    if (m_taskIdentifier) {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.registryLock);
        r.entries.erase(m_taskIdentifier);
    }
    m_delegate.clear();
    if (m_downloadTask)
        m_downloadTask->cancel(); // only a suspended or running task is affected
    if (m_downloadFileHandle >= 0)
        closeDownloadFile();
    cleanUp();
}

std::shared_ptr<FWDownloader> FWDownloader::downloaderWithID(quint64 taskIdentifier)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.registryLock);
    const auto it = r.entries.find(taskIdentifier);
    return it == r.entries.end() ? nullptr : it->second.downloader.lock();
}

QString FWDownloader::downloadFilePathWithSuggestedFileName(const QString& suggestedFileName)
{
    if (suggestedFileName.isEmpty())
        return QString();
    const QString folder = platform::Paths::temporaryDirectory();
    if (folder.isEmpty())
        return QString();
    // The suggestion comes from a URL: only its last plain name may reach the file system.
    const QString name = suggestedFileName.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return QString();

    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();

    for (long number = 0; number < 100000; ++number) {
        // Concatenated, not formatted: the name may itself contain "%1".
        const QString fileName =
            number == 0 ? base + extension : base + QLatin1Char(' ') + QString::number(number) + extension;
        const QString path = folder + QLatin1Char('/') + fileName;
        struct stat st
        {};
        if (lstat(QFile::encodeName(path).constData(), &st) == 0)
            continue;
        return errno == ENOENT ? path : QString();
    }
    return QString();
}

bool FWDownloader::refusesToDeliverCode(const char* operation)
{
    FW_CALLER_OPERATION(operation);
    if (!m_deliversCode || FWDownloadedCodePolicy::mayDeliverCode(m_url))
        return false;
    m_startRefusal = StartRefusal::CodePolicy;
    FW_LOG_ERROR(QStringLiteral("Refused to download code from: ") + m_url.toString());
    return true;
}

qint64 FWDownloader::memoryLimit() const
{
    const qint64 setting = platform::Settings::memoryDownloadLimit();
    return m_maximumDataSize > 0 ? std::min(m_maximumDataSize, setting) : setting;
}

bool FWDownloader::start()
{
    FW_OPERATION("-[FWDownloader start]");
    if (!m_downloadTask || m_downloadTask->state() != platform::HttpTask::State::Suspended)
        return false;
    m_startRefusal = StartRefusal::None;
    if (refusesToDeliverCode(fwOperation))
        return false;
    m_downloadTask->setMaximumBodySize(memoryLimit());
    if (!m_downloadTask->resume())
        return false;
    m_selfHold = shared_from_this();
    FW_LOG_EXTENDED(QStringLiteral("Start download from: %1").arg(m_url.toString()));
    return true;
}

bool FWDownloader::openDownloadFile(const QString& path)
{
    // Replacing means a new file: an old file, or a link, at the path is removed rather than written through.
    // Anything else there (a folder, a device) stays, and the file cannot be created.
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {};
    if (lstat(native.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_startRefusal = StartRefusal::FileNotCreated;
        m_startErrno = errno;
        m_startFailurePath = path;
        return false;
    }
    m_downloadFileHandle = fd;
    return true;
}

int FWDownloader::closeDownloadFile()
{
    const int fd = m_downloadFileHandle;
    m_downloadFileHandle = -1;
    // A file system that writes back late (NFS, a full disk under delayed allocation) reports here. On Linux
    // the descriptor is gone even after EINTR, so that is no failure of the data.
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

bool FWDownloader::startWithDownloadFilePath(const QString& path)
{
    FW_OPERATION("-[FWDownloader startWithDownloadFilePath:]");
    if (path.isEmpty() || !m_downloadTask || m_downloadTask->state() != platform::HttpTask::State::Suspended)
        return false;
    m_startRefusal = StartRefusal::None;
    if (refusesToDeliverCode(fwOperation))
        return false;
    if (!openDownloadFile(path)) {
        FW_LOG_ERROR(QStringLiteral("Couldn't create download file at: %1").arg(path));
        return false;
    }
    m_downloadFilePath = path;
    if (!m_downloadTask->resume()) {
        closeDownloadFile();
        return false;
    }
    m_selfHold = shared_from_this();
    FW_LOG_EXTENDED(QStringLiteral("Start download from: %1 to file: %2").arg(m_url.toString(), path));
    return true;
}

void FWDownloader::cancel()
{
    // A download that has made its final report keeps what it delivered: its file may be an installer's now.
    if (m_finished)
        return;
    m_cancelled = true;
    if (m_downloadTask)
        m_downloadTask->cancel();
    m_deleteDownloadFile = true;
}

bool FWDownloader::transferEnded() const
{
    return m_task && m_task->state() == platform::HttpTask::State::Completed;
}

QString FWDownloader::failureText() const
{
    const QString address = m_url.toString(QUrl::RemoveUserInfo);
    switch (m_startRefusal) {
    case StartRefusal::CodePolicy:
        return QStringLiteral("Nothing was downloaded from %1: packages and scripts come only from https "
                              "addresses.")
            .arg(address);
    case StartRefusal::FileNotCreated:
        return QStringLiteral("The download file %1 could not be created: %2.")
            .arg(m_startFailurePath, QString::fromLocal8Bit(std::strerror(m_startErrno)));
    case StartRefusal::None:
        break;
    }
    if (!m_finished || m_error.isNull() || m_cancelled || platform::HttpError::isCancellation(m_error))
        return QString();
    if (m_error.domain == QLatin1String("FWDownloader")) {
        if (m_error.code == ScriptIsWebPage)
            return QStringLiteral("What %1 sent is a web page, not a script.").arg(address);
        if (m_error.code == ScriptHoldsNoCommand)
            return QStringLiteral("The script at %1 is empty.").arg(address);
        return QStringLiteral("The server answered %1 %2 for %3.")
            .arg(QString::number(m_error.code), platform::HttpError::reasonPhrase(int(m_error.code)),
                 address);
    }
    if (m_error.domain == QLatin1String("NSPOSIXErrorDomain"))
        return QStringLiteral("The download from %1 could not be saved: %2.")
            .arg(address, m_error.description());
    return QStringLiteral("The download from %1 failed: %2").arg(address, m_error.description());
}

bool FWDownloader::waitUntilComplete(double seconds)
{
    CompletionCondition& c = m_downloadCompleteConditionLock;
    std::unique_lock<std::mutex> lock(c.lock);
    if (!(seconds > 0))
        return c.finished;
    return c.condition.wait_for(lock, std::chrono::duration<double>(seconds), [&c] { return c.finished; });
}

void FWDownloader::markFinished()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.registryLock);
    const auto it = r.entries.find(m_taskIdentifier);
    if (it != r.entries.end())
        it->second.finished = true;
}

void FWDownloader::signalCompletion()
{
    CompletionCondition& c = m_downloadCompleteConditionLock;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        c.finished = true;
    }
    c.condition.notify_all();
}

void FWDownloader::cleanUp()
{
    if (m_deleteDownloadFile && !m_downloadFilePath.isEmpty())
        QFile::remove(m_downloadFilePath);
}

qint64 FWDownloader::expectedDataSize() const
{
    return m_downloadTask ? m_downloadTask->countOfBytesExpectedToReceive() : 0;
}

FWDownloaderDelegate* FWDownloader::delegate() const
{
    return m_delegate.get();
}

void FWDownloader::setDelegate(FWDownloaderDelegate* delegate)
{
    m_delegate.set(delegate);
}

// The session's thread.

void FWDownloader::URLSession(platform::HttpTransport& session, quint64 dataTask,
                              const QByteArray& didReceiveData)
{
    const qint64 size = didReceiveData.size();
    if (!registeredAndRunning(dataTask)) {
        session.didConsumeBytes(dataTask, size);
        return;
    }
    std::weak_ptr<platform::HttpTransport> weakSession = session.weak_from_this();
    platform::performOnMainThread([dataTask, data = didReceiveData, size, weakSession] {
        if (const std::shared_ptr<FWDownloader> downloader = downloaderWithID(dataTask))
            downloader->didReceiveData(data);
        if (const std::shared_ptr<platform::HttpTransport> s = weakSession.lock())
            s->didConsumeBytes(dataTask, size);
    });
}

void FWDownloader::URLSession(platform::HttpTransport&, quint64 task,
                              const platform::Error& didCompleteWithError, int statusCode,
                              const QByteArray& contentType)
{
    FW_OPERATION("+[FWDownloader URLSession:task:didCompleteWithError:]");
    QUrl url;
    bool deliversCode = false;
    if (!registeredAndRunning(task, &url, &deliversCode))
        return;
    platform::Error error = didCompleteWithError;
    if (error.isNull() && deliversCode && !isSuccessStatus(statusCode))
        error = statusError(statusCode, url);
    platform::performOnMainThread([task, error, statusCode, contentType] {
        if (const std::shared_ptr<FWDownloader> downloader = downloaderWithID(task))
            downloader->didCompleteWithError(error, statusCode, contentType);
    });
    if (!error.isNull())
        FW_LOG_ERROR(errorText(error));
    else
        FW_LOG_EXTENDED(QStringLiteral("Download completed: %1").arg(url.toString()));
}

void FWDownloader::URLSession(platform::HttpTransport&, const platform::Error& didBecomeInvalidWithError)
{
    FW_OPERATION("+[FWDownloader URLSession:didBecomeInvalidWithError:]");
    if (!didBecomeInvalidWithError.isNull())
        FW_LOG_ERROR(errorText(didBecomeInvalidWithError));
    for (const quint64 identifier : registeredIdentifiers())
        platform::performOnMainThread([identifier, error = didBecomeInvalidWithError] {
            if (const std::shared_ptr<FWDownloader> downloader = downloaderWithID(identifier))
                downloader->didBecomeInvalidWithError(error);
        });
}

// The main thread.

void FWDownloader::didReceiveData(const QByteArray& data)
{
    FW_OPERATION("-[FWDownloader didReceiveData:]");
    // Data that was on its way when the user cancelled is of no use to anyone.
    if (data.isEmpty() || m_finished || m_cancelled)
        return;
    const std::shared_ptr<FWDownloader> self = shared_from_this();
    if (m_downloadDataSize == 0)
        if (FWDownloaderDelegate* d = delegate())
            d->downloadStarted(self);
    m_downloadDataSize += quint64(data.size());
    if (m_downloadFileHandle >= 0) {
        if (const int failure = writeAll(m_downloadFileHandle, data)) {
            failWithWriteError(failure, fwOperation);
            return;
        }
    } else {
        if (m_downloadData.isNull()) {
            // Growing a buffer copies it, so that the peak is twice its size; a length the server announced
            // is taken in one piece instead (never more than the download may grow to).
            const qint64 announced = std::min(expectedDataSize(), memoryLimit());
            m_downloadData.reserve(qsizetype(std::max<qint64>(InitialDataCapacity, announced)));
        }
        m_downloadData.append(data);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_lastProgressUpdateDate || now - *m_lastProgressUpdateDate > std::chrono::seconds(1)) {
        const qint64 expected = expectedDataSize();
        const double progress = expected > 0 ? double(m_downloadDataSize) * 100.0 / double(expected) : -1.0;
        if (FWDownloaderDelegate* d = delegate())
            d->downloadProgress(progress, self);
        m_lastProgressUpdateDate = now;
    }
}

void FWDownloader::didCompleteWithError(const platform::Error& error, int statusCode,
                                        const QByteArray& contentType)
{
    FW_OPERATION("-[FWDownloader didCompleteWithError:]");
    if (m_finished)
        return;
    m_statusCode = statusCode;
    // The end of a cancelled download is its cancellation, also when the session had completed the
    // transfer before the cancel and its end was already queued here.
    if (m_cancelled) {
        finish(platform::HttpError::make(platform::HttpError::Cancelled));
        return;
    }
    if (error.isNull() && m_deliversCode && m_downloadFilePath.isEmpty()) {
        std::optional<platform::Error> refusal;
        if (isWebPage(m_downloadData, contentType))
            refusal = webPageError(m_url);
        else if (!scriptHoldsCommand(m_downloadData))
            refusal = emptyScriptError(m_url);
        if (refusal) {
            FW_LOG_ERROR(errorText(*refusal));
            finish(*refusal);
            return;
        }
    }
    finish(error);
}

void FWDownloader::failWithWriteError(int errorNumber, const char* operation)
{
    FW_CALLER_OPERATION(operation);
    // A file that takes no more data is of no use: stop the transfer now rather than fetch the rest for
    // nothing, and never report the truncated file as a completed download.
    FW_LOG_ERROR(QStringLiteral("Couldn't write to download file at: %1 (%2)")
                     .arg(m_downloadFilePath, QString::fromLocal8Bit(std::strerror(errorNumber))));
    if (m_downloadTask)
        m_downloadTask->cancel();
    finish(writeError(errorNumber, m_downloadFilePath));
}

void FWDownloader::finish(platform::Error error)
{
    FW_OPERATION("-[FWDownloader finish:]");
    const std::shared_ptr<FWDownloader> self = shared_from_this();
    const std::shared_ptr<FWDownloader> hold = std::move(m_selfHold); // let go when this report is done
    m_downloadTask.reset();
    if (m_downloadFileHandle >= 0) {
        const int failure = closeDownloadFile();
        if (failure && error.isNull()) {
            FW_LOG_ERROR(QStringLiteral("Couldn't write to download file at: %1 (%2)")
                             .arg(m_downloadFilePath, QString::fromLocal8Bit(std::strerror(failure))));
            error = writeError(failure, m_downloadFilePath);
        }
    }
    m_error = error;
    if (!error.isNull()) {
        // Whatever cut the transfer short, what is on disk is a truncated file that must not be installed.
        if (!m_downloadFilePath.isEmpty())
            m_deleteDownloadFile = true;
        // Neither a truncated script nor an error page may be handed on to be run.
        if (m_deliversCode)
            m_downloadData.clear();
    }
    m_finished = true;
    markFinished();
    if (FWDownloaderDelegate* d = delegate()) {
        if (error.isNull())
            d->downloadCompleted(self);
        else
            d->downloadFailed(self);
    }
    signalCompletion();
}

void FWDownloader::didBecomeInvalidWithError(const platform::Error& error)
{
    // A download that has already delivered its final report gets no second one.
    if (m_finished)
        return;
    const std::shared_ptr<FWDownloader> self = shared_from_this();
    const std::shared_ptr<FWDownloader> hold = std::move(m_selfHold);
    if (m_downloadFileHandle >= 0)
        closeDownloadFile();
    m_error = m_cancelled ? platform::HttpError::make(platform::HttpError::Cancelled) : error;
    if (m_deliversCode)
        m_downloadData.clear();
    m_finished = true;
    markFinished();
    if (FWDownloaderDelegate* d = delegate())
        d->downloadFailed(self);
    m_deleteDownloadFile = true;
    signalCompletion();
}
