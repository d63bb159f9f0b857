/*
 * Turns the start of a code download into one value, holding either the running downloader or the
 * reason there is none. startIntoTemporaryFile picks a free path and hands over to start, which
 * makes, sets up and starts the downloader.
 */
#include "engine/FWCodeDownloadStart.h"

#include "engine/FWDownloadedCodePolicy.h"
#include "engine/FWDownloader.h"

FWCodeDownloadStart FWCodeDownloadStart::start(const QUrl& url, FWDownloadKind kind,
                                               FWDownloaderDelegate* delegate, const QString& filePath,
                                               std::any representedObject)
{
    FWCodeDownloadStart answer;
    std::shared_ptr<FWDownloader> downloader =
        url.isEmpty() ? nullptr : FWDownloader::codeDownloaderWithURL(url);
    if (!downloader) {
        answer.refusal = Refusal::NoAddress;
        return answer;
    }
    downloader->setIdentifier(kind);
    downloader->setDelegate(delegate);
    downloader->setRepresentedObject(std::move(representedObject));
    const bool started =
        filePath.isEmpty() ? downloader->start() : downloader->startWithDownloadFilePath(filePath);
    if (!started) {
        // The start answers only true or false, so the policy is asked again: a plain http address
        // of another host gives Policy, while a failure at an https address gives FileNotMade.
        answer.refusal = FWDownloadedCodePolicy::mayDeliverCode(url) ? Refusal::FileNotMade : Refusal::Policy;
        answer.failureText = downloader->failureText();
        return answer;
    }
    answer.downloader = std::move(downloader);
    return answer;
}

FWCodeDownloadStart FWCodeDownloadStart::startIntoTemporaryFile(const QUrl& url, FWDownloadKind kind,
                                                                FWDownloaderDelegate* delegate,
                                                                std::any representedObject)
{
    // Tested here because an empty address also has no file name and would otherwise be answered
    // as FileNotMade.
    if (url.isEmpty()) {
        FWCodeDownloadStart answer;
        answer.refusal = Refusal::NoAddress;
        return answer;
    }
    // This only finds an unused name ("tool 1.pkg" when "tool.pkg" exists); the file is created in
    // start.
    const QString path = FWDownloader::downloadFilePathWithSuggestedFileName(url.fileName());
    if (path.isNull()) {
        FWCodeDownloadStart answer;
        answer.refusal = Refusal::FileNotMade;
        return answer;
    }
    return start(url, kind, delegate, path, std::move(representedObject));
}
