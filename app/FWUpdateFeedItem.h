#pragma once

#include <QString>
#include <QUrl>

// One item of the update feed: an RSS item with its enclosure. Read from a feed, its title and versions
// hold at most 256 characters each (FWSoftwareUpdater's bounds).
struct FWUpdateFeedItem
{
    QString title;
    // The build version, compared with the application's bundle version.
    QString versionString;
    // The version shown to the user; the build version when the feed gives none.
    QString displayVersionString;
    // The release notes as the feed gives them (HTML or plain text), and a page with them.
    QString itemDescription;
    QUrl releaseNotesURL;
    // The enclosure's address: the download page or file of the new version.
    QUrl fileURL;
};
