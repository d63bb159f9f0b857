/*
 * Checks that the interface resources built into the program fit the code that uses them. A table
 * names each resource with the child widgets the code looks up and the classes it casts them to.
 * The first test loads each entry, finds its widgets by name and compares their classes, then
 * requires that no .ui file is left without an entry. The second covers what the table can't: the
 * class of a root widget, and the answer for a resource that doesn't exist.
 */
#include "widgets/SegmentedControl.h"
#include "widgets/UiLoader.h"
#include "window/FWInstallManagerView.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One child widget that code looks up. The class may be a base of the real one, so an entry with
// "QWidget" accepts any widget.
struct Outlet
{
    const char* name;
    const char* className; // the class the code casts to
};

// The class name is also the resource's name: "FWHelpItem" stands for :/ui/FWHelpItem.ui.
struct Resource
{
    const char* className;
    std::vector<Outlet> outlets;
};

// A change of an object name or a widget class in a .ui file has to be matched here and in the
// code that casts to it.
const std::vector<Resource>& shippedResources()
{
    // Built at the first call and kept, so the returned reference stays valid. Classes in a
    // namespace are written in full, as in "widgets::SegmentedControl", because inherits compares
    // with the name in the meta-object, which includes the namespace.
    static const std::vector<Resource> list = {
        {"VMLogger", {{"textView", "QPlainTextEdit"}, {"clearButton", "QPushButton"}}},
        {"FWPreferences",
         {{"showIconInMenuBarButton", "QCheckBox"},
          {"autoLaunchButton", "QCheckBox"},
          {"useExtendedLoggingButton", "QCheckBox"}}},
        {"FWInstallManager",
         {{"mainSegmentedControl", "widgets::SegmentedControl"},
          {"installsSegmentedControl", "widgets::SegmentedControl"},
          {"installsCountImageView", "QLabel"},
          {"newsCountImageView", "QLabel"},
          {"mainTabView", "QTabWidget"},
          {"installItemsTable", "FWOutlineView"},
          {"newsItemsTable", "FWOutlineView"},
          {"helpItemsTable", "FWOutlineView"},
          {"toolItemsTable", "FWOutlineView"},
          {"usingLocalConfig", "QLabel"},
          {"headerButton", "QPushButton"},
          {"aboutButton", "QPushButton"},
          {"preferencesButton", "QPushButton"},
          {"quitButton", "QPushButton"},
          {"updateButton", "QPushButton"}}},
        {"AppDelegate",
         {{"aboutWindow", "QWidget"},
          {"aboutVersionTextField", "QLabel"},
          {"licenseAgreementWindow", "QWidget"},
          {"licenseAgreementTextView", "QTextBrowser"}}},
        {"FWBundleInstallItem",
         {{"productIconImageView", "QLabel"},
          {"titleField", "FWInstallItemTitleField"},
          {"downloadProgressBar", "QProgressBar"},
          {"statusButton", "QPushButton"},
          {"statusTextField", "QLabel"},
          {"popUpButton", "QPushButton"},
          {"downloadButton", "QPushButton"}}},
        {"FWBundleProductInstallItem",
         {{"productIconImageView", "QLabel"},
          {"titleTextField", "FWInstallItemTitleField"},
          {"downloadProgressBar", "QProgressBar"},
          {"statusIndicatorImageView", "QLabel"},
          {"statusTextField", "QLabel"}}},
        {"FWSingleInstallItem",
         {{"headlineView", "QWidget"},
          {"moreInfoView", "QWidget"},
          {"iconImageView", "QLabel"},
          {"titleField", "FWInstallItemTitleField"},
          {"downloadProgressBar", "QProgressBar"},
          {"statusButton", "QToolButton"},
          {"statusTextField", "QLabel"},
          {"menuButton", "QToolButton"},
          {"downloadButton", "QToolButton"},
          {"descriptionTextView", "QTextBrowser"},
          {"moreInfoButton", "QPushButton"},
          {"buyButton", "QPushButton"}}},
        {"FWNewsItem",
         {{"headlineView", "FWNewsItemHeaderView"},
          {"headlineTextField", "QLabel"},
          {"moreInfoView", "QWidget"},
          {"newsInfoView", "FWNewsInfoView"}}},
        {"FWHelpItem", {{"headlineView", "FWHelpTitleTextField"}}},
        {"FWToolSettingsItem", {{"showDiscontinuedProductsButton", "QCheckBox"}}},
        {"FWToolKnowledgeBaseSearchItem", {{"searchField", "QLineEdit"}}},
        {"FWToolDiagnosticItem",
         {{"downloadButton", "QPushButton"}, {"infoButton", "QPushButton"}, {"infoText", "QLabel"}}},
        {"FWUpdateAllInstalledInstallItem",
         {{"productIconImageView", "QLabel"},
          {"titleField", "FWInstallItemTitleField"},
          {"downloadProgressBar", "QProgressBar"},
          {"statusButton", "QToolButton"},
          {"statusTextField", "QLabel"},
          {"popUpButton", "QToolButton"},
          {"downloadButton", "QToolButton"}}},
        {"FWToolUpdateAllInstalledItem",
         {{"updateButton", "QPushButton"},
          {"progressIndicator", "QProgressBar"},
          {"progressDescription", "QLabel"}}},
        {"FWToolUninstallItem",
         {{"uninstallButton", "QPushButton"},
          {"optionsButton", "QComboBox"},
          {"progressIndicator", "QProgressBar"}}},
        {"FWToolDeleteExpendableFilesItems", {{"searchButton", "QPushButton"}}},
        {"FWToolSearchAndDelete",
         {{"tableView", "widgets::PlainTextTableView"},
          {"searchResultInfo", "QLabel"},
          {"searchButton", "QPushButton"},
          {"showInFinderButton", "QPushButton"},
          {"cancelButton", "QPushButton"},
          {"deleteFilesButton", "QPushButton"}}},
        {"FWSoftwareUpdateAlert",
         {{"messageTextField", "QLabel"},
          {"releaseNotesView", "FWReleaseNotesView"},
          {"releaseNotesLinkField", "QLabel"},
          {"downloadButton", "QPushButton"},
          {"laterButton", "QPushButton"}}},
    };
    return list;
}

} // namespace

TEST(InterfaceResources, EveryShippedResourceLoadsWithItsClassesAndOutlets)
{
    // Starts with every .ui file in the resource folder. Each table entry strikes its own file, so
    // what remains at the end has no entry.
    QStringList shipped = QDir(QStringLiteral(":/ui")).entryList({QStringLiteral("*.ui")});
    for (const Resource& r : shippedResources()) {
        const QString name = QString::fromLatin1(r.className);
        shipped.removeAll(name + QStringLiteral(".ui"));
        // load hands over a plain pointer that the caller owns. The unique_ptr deletes the root,
        // and with it the children, before the next resource is loaded.
        std::unique_ptr<QWidget> root(widgets::UiLoader::load(name));
        // A null root or outlet ends the test, since the lines after it use the pointer. A wrong
        // class is only recorded, so one run reports all of those it reaches.
        ASSERT_NE(root, nullptr) << r.className << ": " << widgets::UiLoader::lastError().toStdString();
        for (const Outlet& o : r.outlets) {
            // findChild searches the descendants at any depth but not the root itself, so a listed
            // widget must lie below the root. Asking for a plain QObject finds a widget of the
            // wrong class too, and the message can then name the class it really has.
            QObject* w = root->findChild<QObject*>(QString::fromLatin1(o.name));
            ASSERT_NE(w, nullptr) << r.className << "." << o.name;
            // A derived class passes: a subclass of QLabel satisfies "QLabel", while a QPushButton
            // in its place fails.
            EXPECT_TRUE(w->inherits(o.className))
                << r.className << "." << o.name << " is " << w->metaObject()->className();
        }
    }
    // Resources added later must be listed here, so that their outlets are checked too.
    EXPECT_TRUE(shipped.isEmpty()) << shipped.join(QStringLiteral(", ")).toStdString();
}

TEST(InterfaceResources, CustomContainerComesOutAsItsOwnClassAndAMissingResourceGivesNothing)
{
    std::unique_ptr<QWidget> root(widgets::UiLoader::load(QStringLiteral("FWInstallManager")));
    // The cast succeeds only if the loader made the custom class itself; a plain QWidget in its
    // place would give null.
    EXPECT_NE(qobject_cast<FWInstallManagerView*>(root.get()), nullptr);
    EXPECT_EQ(widgets::UiLoader::load(QStringLiteral("NoSuchPanel")), nullptr);
    // The reason is kept apart from the null result, so callers can log why a panel didn't load.
    EXPECT_FALSE(widgets::UiLoader::lastError().isEmpty());
}
