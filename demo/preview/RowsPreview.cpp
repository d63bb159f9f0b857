// A window that shows install rows on their own: a product row expanded to its description and a bundle
// row with its members, over a small catalogue and a made-up installed state. scripts/screenshot --rows
// takes its picture for the README until the manager window lists rows itself. With --tools it shows the
// tool rows of the tools tab instead, in their order (scripts/screenshot --tools).
#include "app/Resources.h"
#include "app/VMLogWindow.h"
#include "catalogue/VMProductsCollection.h"
#include "items/FWBundleInstallItem.h"
#include "items/FWSingleInstallItem.h"
#include "platform/PropertyList.h"
#include "tools/FWToolList.h"
#include "widgets/Appearance.h"
#include "window/FWInstallManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// A wrapper application in the vendor folder carrying the plug-in at the version.
void installWrapper(const QString& applications, const QString& name, const QString& identifier,
                    const QString& version)
{
    const QString contents = applications + QStringLiteral("/Fernwick/") + name +
                             QStringLiteral(".app/Contents/PlugIns/") + name +
                             QStringLiteral(".pluginkit/Contents");
    QDir().mkpath(contents);
    QFile file(contents + QStringLiteral("/Info.plist"));
    if (file.open(QIODevice::WriteOnly))
        file.write(
            platform::PropertyList::serialize(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier},
                                                          {QStringLiteral("CFBundleVersion"), version}}));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void addRow(QVBoxLayout* layout, const std::shared_ptr<FWUINode>& row, bool expand)
{
    if (QWidget* view = row->view()) {
        view->setFixedHeight(view->height());
        layout->addWidget(view);
    }
    if (!expand)
        return;
    for (const std::shared_ptr<FWUINode>& child : row->childItems())
        if (QWidget* view = child->view()) {
            view->setFixedHeight(view->height());
            layout->addWidget(view);
        }
}

// The tool rows, each at the height of its own view.
int showTools(QApplication& app)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Fernwick Manager Tools"));
    auto* layout = new QVBoxLayout(&window);
    layout->setSpacing(0);
    for (const std::shared_ptr<FWToolItem>& tool : FWToolItem::toolItems())
        if (QWidget* view = tool->view()) {
            view->setFixedHeight(view->height());
            layout->addWidget(view);
        }
    layout->addStretch();
    platform::Appearance::setDark(&window);
    window.resize(640, 520);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    fwInitResources();
    VMLogWindow::attach();
    platform::Appearance::applyDarkApplicationStyle(app);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--tools"))
        return showTools(app);

    QTemporaryDir machine;
    const QString applications = machine.path() + QStringLiteral("/Applications");
    qputenv("FERNWICK_APPLICATIONS_DIR", applications.toUtf8());
    installWrapper(applications, QStringLiteral("Glow"), QStringLiteral("com.tandrel.preview.glow"),
                   QStringLiteral("1.0"));
    installWrapper(applications, QStringLiteral("Grain"), QStringLiteral("com.tandrel.preview.grain"),
                   QStringLiteral("3.1"));

    const QString catalogue =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FW_PREVIEW_DIR "/rows.plist");
    auto collection = VMProductsCollection::initWithDict(platform::PropertyList::parse(readFile(catalogue)));
    FWInstallManager* manager = FWInstallManager::sharedInstallManager();
    manager->setProductsCollection(collection);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Fernwick Manager Rows"));
    auto* layout = new QVBoxLayout(&window);
    layout->setSpacing(0);
    const QList<std::shared_ptr<FWSingleInstallItem>> products = manager->singleProductInstallItems();
    if (!products.isEmpty())
        addRow(layout, products.first(), true);
    for (const std::shared_ptr<FWBundleInstallItem>& bundle : manager->bundleProductInstallItems())
        addRow(layout, bundle, true);
    layout->addStretch();
    platform::Appearance::setDark(&window);
    window.resize(640, 760);
    window.show();
    return app.exec();
}
