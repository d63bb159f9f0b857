#include "catalogue/FWCatalogueReading.h"

#include "catalogue/VMCatalogueReading.h"
#include "catalogue/VMCatalogueValue.h"
#include "catalogue/VMHelpItemsCollection.h"
#include "catalogue/VMNewsCollection.h"
#include "catalogue/VMProductsCollection.h"
#include "catalogue/VMUtils.h"
#include "platform/MainThread.h"
#include "platform/PlistValue.h"
#include "platform/PropertyList.h"

#include <QVariant>

#include <exception>

FWCatalogueContents FWReadCatalogue(const QByteArray& data)
{
    return FWReadCatalogue(data, VMUtils::currentDate());
}

FWCatalogueContents FWReadCatalogue(const QByteArray& data, const QDateTime& readingTime)
{
    FWCatalogueContents contents;
    try {
        QString error;
        const QVariant root = platform::PropertyList::parse(data, &error);
        if (root.metaType().id() != QMetaType::QVariantMap) {
            contents.error = error.isEmpty() ? QStringLiteral("The catalogue is not a dictionary") : error;
            return contents;
        }
        contents.isDictionary = true;
        const QVariantMap& catalogue = *static_cast<const QVariantMap*>(root.constData());
        contents.versionNumber =
            platform::PlistValue::integerValue(catalogue.value(QStringLiteral("Version Number")));
        const QVariant newsSection = VMNewsCollection::newsSectionOfCatalogue(catalogue);
        for (const QVariant& section : {catalogue.value(QStringLiteral("Products")), newsSection,
                                        catalogue.value(QStringLiteral("Help Items"))})
            contents.hasSections = contents.hasSections || VMCatalogueValue::isDictionary(section);
        if (!contents.hasSections)
            return contents;
        // Products and news share the reading: one time of reading, and each date text read once.
        VMCatalogueReading reading(readingTime);
        const auto products = catalogue.constFind(QStringLiteral("Products"));
        if (products != catalogue.cend())
            contents.products = VMProductsCollection::initWithDict(*products, reading);
        if (newsSection.isValid())
            contents.news = VMNewsCollection::initWithDict(newsSection, reading);
        const auto help = catalogue.constFind(QStringLiteral("Help Items"));
        if (help != catalogue.cend())
            contents.help = VMHelpItemsCollection::initWithDict(*help);
        const QVariant license = catalogue.value(QStringLiteral("License Agreement URL"));
        contents.licenseAgreementURL =
            license.metaType().id() == QMetaType::QString ? license.toString() : QString();
    } catch (const std::exception& exception) {
        contents.exception = QString::fromLocal8Bit(exception.what());
    }
    // The tree read from the data goes here, on the reading's thread: for a large catalogue freeing it
    // is a good part of the work.
    return contents;
}

struct FWCatalogueReadingQueue::State
{
    struct Reading
    {
        quint64 id = 0;
        FWCatalogueOrigin origin;
        std::optional<FWCatalogueContents> contents; // set when the reading has ended
    };

    Handler handler;
    std::deque<Reading> readings; // in the order of start; the front one is being applied or waited for
    quint64 nextID = 1;
    bool applying = false;
    bool handOverQueued = false;
};

FWCatalogueReadingQueue::FWCatalogueReadingQueue(Handler handler) : m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
}

FWCatalogueReadingQueue::~FWCatalogueReadingQueue() = default;

void FWCatalogueReadingQueue::start(const QByteArray& data, const FWCatalogueOrigin& origin)
{
    const quint64 id = m_state->nextID++;
    m_state->readings.push_back({id, origin, std::nullopt});
    // The worker holds the data and a weak handle that it only passes back: the main thread looks the queue
    // up again when the result arrives.
    std::weak_ptr<State> handle = m_state;
    auto deliver = [handle, id](FWCatalogueContents&& contents) {
        platform::performOnMainThread([handle, id, contents = std::move(contents)]() mutable {
            if (std::shared_ptr<State> state = handle.lock())
                readingEnded(state, id, std::move(contents));
        });
    };
    // The time of reading is taken here, on the main thread: the C library's local-time set-up, which
    // asking the time runs, guards itself with a lock that ThreadSanitizer cannot see, so two workers
    // asking at once would look like a race.
    const QDateTime readingTime = VMUtils::currentDate();
    platform::runInBackground([bytes = data, readingTime, deliver = std::move(deliver)]() mutable {
        FWCatalogueContents contents = FWReadCatalogue(bytes, readingTime);
        bytes = QByteArray();
        deliver(std::move(contents));
    });
}

void FWCatalogueReadingQueue::readingEnded(const std::shared_ptr<State>& state, quint64 id,
                                           FWCatalogueContents&& contents)
{
    for (State::Reading& reading : state->readings) {
        if (reading.id == id) {
            reading.contents = std::move(contents);
            break;
        }
    }
    handOver(state);
}

// Hands the front reading to the handler when it has ended and nothing is being applied.
void FWCatalogueReadingQueue::handOver(const std::shared_ptr<State>& state)
{
    if (state->applying || state->readings.empty() || !state->readings.front().contents)
        return;
    state->applying = true;
    FWCatalogueContents contents = std::move(*state->readings.front().contents);
    contents.origin = state->readings.front().origin;
    state->readings.front().contents.reset();
    Handler handler = state->handler; // the handler may end the application before it returns
    handler(std::move(contents));
}

void FWCatalogueReadingQueue::applicationDone()
{
    if (!m_state->applying)
        return;
    m_state->applying = false;
    m_state->readings.pop_front();
    if (m_state->readings.empty() || m_state->handOverQueued)
        return;
    // The next reading starts its application in a turn of its own.
    m_state->handOverQueued = true;
    std::weak_ptr<State> handle = m_state;
    platform::performOnMainThread([handle] {
        if (std::shared_ptr<State> state = handle.lock()) {
            state->handOverQueued = false;
            handOver(state);
        }
    });
}

int FWCatalogueReadingQueue::pendingCount() const
{
    return int(m_state->readings.size());
}
