// The tools tab's list: its tools in order, the search-and-delete tool only from system version 12, built
// once, and an exception while building leaving the tools made so far.
#include "tests/common/EngineFixtures.h"
#include "tests/common/TestEnvironment.h"
#include "tools/FWToolDiagnosticItem.h"
#include "tools/FWToolKnowledgeBaseSearchItem.h"
#include "tools/FWToolList.h"
#include "tools/FWToolSettingsItem.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace fwtest;

namespace {

// Keeps the list's order, so one comparison checks both which tools are there and where they
// stand. A null entry becomes "(none)" and shows up as a mismatch instead of being dereferenced.
QStringList classNames(const FWToolList::ToolList& tools)
{
    QStringList names;
    for (const std::shared_ptr<FWToolItem>& tool : tools)
        names.append(tool ? tool->className() : QStringLiteral("(none)"));
    return names;
}

const QStringList withoutSearchAndDelete = {
    QStringLiteral("FWToolSettingsItem"), QStringLiteral("FWToolKnowledgeBaseSearchItem"),
    QStringLiteral("FWToolUpdateAllInstalledItem"), QStringLiteral("FWToolUninstallItem"),
    QStringLiteral("FWToolDiagnosticItem")};

// Inserting at index 4 puts the extra name after FWToolUninstallItem and moves
// FWToolDiagnosticItem to index 5, so the diagnostic tool stays last in both lists.
QStringList withSearchAndDelete()
{
    QStringList names = withoutSearchAndDelete;
    names.insert(4, QStringLiteral("FWToolDeleteExpendableFilesItems"));
    return names;
}

} // namespace

TEST(ToolList, TheSearchAndDeleteToolIsFifthFromSystemVersionTwelve)
{
    struct Case
    {
        QString system;
        QStringList names;
    };
    const Case cases[] = {
        {QStringLiteral("10.15.7"), withoutSearchAndDelete},
        {QStringLiteral("11.7"), withoutSearchAndDelete},
        {QStringLiteral("12.0"), withSearchAndDelete()},
        {QStringLiteral("13.4.1"), withSearchAndDelete()},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment("FERNWICK_OS_VERSION", c.system);
        // Builds a fresh list for each version; FWToolItem::toolItems() would not do here, as it
        // keeps the list it built first.
        EXPECT_EQ(classNames(FWToolList::buildToolItems(FWToolList::toolClasses())), c.names)
            << c.system.toStdString();
    }
}

TEST(ToolList, IsBuiltOnceWithEachToolsOneInstance)
{
    const QList<std::shared_ptr<FWToolItem>>& first = FWToolItem::toolItems();
    const QList<std::shared_ptr<FWToolItem>>& second = FWToolItem::toolItems();
    // Compares the addresses, since a list built anew with the same tools would still compare
    // equal by content.
    EXPECT_EQ(&first, &second);
    const QStringList names = classNames(first);
    // Either list is accepted because the system version in force at the first build is not set
    // here.
    EXPECT_TRUE(names == withoutSearchAndDelete || names == withSearchAndDelete())
        << names.join(u' ').toStdString();
    ASSERT_GE(first.size(), 5);
    EXPECT_EQ(first.at(0), std::shared_ptr<FWToolItem>(FWToolSettingsItem::tool()));
    EXPECT_EQ(first.at(1), std::shared_ptr<FWToolItem>(FWToolKnowledgeBaseSearchItem::tool()));
    EXPECT_EQ(first.last(), std::shared_ptr<FWToolItem>(FWToolDiagnosticItem::tool()));
    // A later change of the system version does not rebuild the list.
    ScopedEnvironment environment("FERNWICK_OS_VERSION",
                                  first.size() == 5 ? QStringLiteral("14.0") : QStringLiteral("11.0"));
    // The version set above is the one that would give the other list: five tools get 14.0, which
    // would add a sixth, and six get 11.0, which would drop one. A rebuild would therefore change
    // the names.
    EXPECT_EQ(classNames(FWToolItem::toolItems()), names);
}

TEST(ToolList, AnExceptionWhileBuildingIsLoggedAndTheToolsMadeSoFarStay)
{
    // The second maker throws between two that work. The diagnostic tool's absence from the result
    // shows that building stops at the exception and does not skip to the next maker.
    const FWToolList::ToolList tools = FWToolList::buildToolItems(
        {[] { return std::shared_ptr<FWToolItem>(FWToolSettingsItem::tool()); },
         []() -> std::shared_ptr<FWToolItem> { throw std::runtime_error("no layout engine"); },
         [] { return std::shared_ptr<FWToolItem>(FWToolDiagnosticItem::tool()); }});
    EXPECT_EQ(classNames(tools), QStringList{QStringLiteral("FWToolSettingsItem")});
    // The expected text ends before the line number, so moving code in the list's source does not
    // break the test.
    EXPECT_TRUE(logContains(QStringLiteral("'no layout engine' in +[FWToolList buildToolItems:] line ")));
}
