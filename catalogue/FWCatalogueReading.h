#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class VMProductsCollection;
class VMNewsCollection;
class VMHelpItemsCollection;

// Where the bytes of a catalogue reading came from, so that a reading that is no catalogue can say so.
struct FWCatalogueOrigin
{
    enum class Kind { Data, LocalFile, Server };
    Kind kind = Kind::Data;
    // The file's path or the address the bytes were downloaded from; empty for bytes handed in as such.
    QString where;
};

// What reading one catalogue produced: owned values only, made on a worker thread and handed to the main
// thread as a whole. The reading keeps no reference to any of them.
struct FWCatalogueContents
{
    FWCatalogueOrigin origin;
    // The top level parsed as a dictionary; otherwise error holds the parser's description.
    bool isDictionary = false;
    QString error;
    // The top level holds at least one of the sections ("Products", "News" or "Announcements", "Help Items")
    // as a dictionary.
    bool hasSections = false;
    // The integer value of the top-level "Version Number".
    qint64 versionNumber = 0;
    // The sections present, each built into its collection.
    std::shared_ptr<VMProductsCollection> products;
    std::shared_ptr<VMNewsCollection> news;
    std::shared_ptr<VMHelpItemsCollection> help;
    // The top-level "License Agreement URL" (a null string without one); none when the reading did not get
    // that far.
    std::optional<QString> licenseAgreementURL;
    // The description of an exception that ended the building early; the collections built before it are
    // kept.
    QString exception;

    // A dictionary with a section of a catalogue: anything else (bytes that are no property list, another
    // root, a dictionary without any section) is no catalogue, and nothing of it is applied.
    bool isCatalogue() const { return isDictionary && hasSections; }
};

// Parses the data as a property list and builds the collections of the sections present, as one reading
// at the current time. Touches no QObject and keeps nothing, so that it runs on any thread.
FWCatalogueContents FWReadCatalogue(const QByteArray& data);
// The same as one reading at the given time: the date that entries without a "Release Date" take, and the
// moment that decides the century of two-digit years.
FWCatalogueContents FWReadCatalogue(const QByteArray& data, const QDateTime& readingTime);

// Catalogue readings on the application's background pool (platform::runInBackground, drained before
// the process ends), handed to the main thread in the order in which they were started: a reading
// that ends before an earlier one waits for it. Main thread only.
class FWCatalogueReadingQueue
{
public:
    using Handler = std::function<void(FWCatalogueContents&&)>;

    // The handler applies one reading. It runs on the main thread, once per reading, in the order of start();
    // the next reading is handed over only after applicationDone(), in a later event-loop turn, because an
    // application may take several turns.
    explicit FWCatalogueReadingQueue(Handler handler);
    ~FWCatalogueReadingQueue();

    // The origin is handed to the handler with the contents.
    void start(const QByteArray& data, const FWCatalogueOrigin& origin = {});
    void applicationDone();
    // Readings started and not yet applied to the end.
    int pendingCount() const;

private:
    struct State;
    static void readingEnded(const std::shared_ptr<State>& state, quint64 id, FWCatalogueContents&& contents);
    static void handOver(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};
