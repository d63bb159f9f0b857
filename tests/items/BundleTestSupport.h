#pragma once

// What the bundle row tests share: members built from a short description, their packages and uninstall
// scripts on the sandbox's server, and the alerts on screen.
#include "items/FWBundleInstallItem.h"
#include "items/FWBundleProductInstallItem.h"
#include "tests/common/ItemsTestSupport.h"
#include "tests/common/PluginFixtures.h"
#include "tests/common/TestEnvironment.h"
#include "tests/items/AlertTestSupport.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManager.h"

#include <QPushButton>

#include <atomic>

namespace fwtest::bundle {

struct Member
{
    QString id;          // "glow": title "Glow", plug-in "com.tandrel.glow", versions 1.0 and 2.0
    QString installed{}; // the version on disk before the row is made; none when empty
    bool discontinued = false;
    QString latestTags{}; // "Version Tags" of 2.0
    bool uninstallScript = false;
    bool downloadURL = true; // 2.0 has an installer address
};

inline QString titleOf(const QString& id)
{
    return id.left(1).toUpper() + id.mid(1);
}

inline QString identifierOf(const QString& id)
{
    return QStringLiteral("com.tandrel.") + id;
}

inline QString packagePath(const QString& id)
{
    return QStringLiteral("/pkg/") + id + QStringLiteral(".pkg");
}

inline QString scriptPath(const QString& id)
{
    return QStringLiteral("/uninstall/") + id + QStringLiteral(".sh");
}

// The product entry of a member; its wrapper is put on disk first when the member is installed.
inline std::shared_ptr<VMSingleProductItem> memberProduct(ItemsSandbox& sandbox, const Member& m)
{
    if (!m.installed.isEmpty())
        ItemsSandbox::installWrapper(titleOf(m.id), identifierOf(m.id), m.installed);
    return makeProduct(
        {.productID = m.id,
         .title = titleOf(m.id),
         .identifier = identifierOf(m.id),
         .uninstallURL = m.uninstallScript ? sandbox.urlString(scriptPath(m.id)) : QString(),
         .discontinued = m.discontinued,
         .versions = {{.version = QStringLiteral("1.0"), .requiresAuthentication = true},
                      {.version = QStringLiteral("2.0"),
                       .downloadURL = m.downloadURL ? sandbox.urlString(packagePath(m.id)) : QString(),
                       .tags = m.latestTags,
                       .requiresAuthentication = true}}});
}

// A bundle "Trio" of the members, in order.
inline std::shared_ptr<FWBundleInstallItem> makeBundleRow(ItemsSandbox& sandbox, const QList<Member>& members,
                                                          const QString& title = QStringLiteral("Trio"))
{
    VMProductItemList entries;
    QStringList ids;
    for (const Member& m : members) {
        entries.push_back(memberProduct(sandbox, m));
        ids.append(m.id);
    }
    auto bundleEntry = makeBundle(QStringLiteral("trio"), title, ids);
    entries.push_back(bundleEntry);
    auto row = FWBundleInstallItem::installItemWithBundleProductItem(bundleEntry, makeCollection(entries));
    if (row)
        row->setInstallManager(FWInstallManager::sharedInstallManager());
    return row;
}

inline QByteArray packageOf(const QString& id)
{
    return ItemsSandbox::wrapperPackage(titleOf(id), identifierOf(id), QStringLiteral("2.0"));
}

// A script that removes the member's wrapper and prints nothing.
inline QByteArray removalScript(const QString& id)
{
    return QStringLiteral("rm -rf '%1/%2.app'\n").arg(vendorFolder(), titleOf(id)).toUtf8();
}

inline bool wrapperInstalled(const QString& id)
{
    return QFileInfo::exists(vendorFolder() + QLatin1Char('/') + titleOf(id) + QStringLiteral(".app"));
}

// Serves a body in chunks and counts, at the server, the requests whose body is still being sent. A
// request leaves the count just before its last chunk goes out, so a client that waits for the whole
// body before it asks again is never counted twice.
struct BodiesInFlight
{
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    std::atomic<int> requests{0};
    std::atomic<int> finished{0};

    void serve(ItemsSandbox& sandbox, const QString& path, const QByteArray& body, int chunks, int pauseMs)
    {
        LocalHttpServer* server = &sandbox.server();
        const std::string content = body.toStdString();
        sandbox.serveWith(path, [this, server, content, chunks, pauseMs](const httplib::Request&,
                                                                         httplib::Response& response) {
            ++requests;
            const int current = ++now;
            for (int seen = most.load(); current > seen && !most.compare_exchange_weak(seen, current);) {
            }
            const size_t size = content.size();
            response.set_content_provider(size, "application/octet-stream",
                                          [this, server, content, size, chunks,
                                           pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
                                              const size_t step = std::max<size_t>(1, size / size_t(chunks));
                                              if (offset > 0 && !server->pause(pauseMs))
                                                  return false;
                                              const size_t length = std::min(step, size - offset);
                                              if (offset + length == size) {
                                                  --now;
                                                  ++finished;
                                              }
                                              sink.write(content.data() + offset, length);
                                              return true;
                                          });
        });
    }
};

} // namespace fwtest::bundle
