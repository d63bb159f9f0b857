// The one rule for windows beside the main window: each is transient for the main window once that has been
// shown, a plain window turning into a dialog (the kind X11 records the relation for), none asking to stay
// on top; before there is a main window, and for the main window itself, nothing changes.
#include "widgets/Windows.h"
#include "widgets/Alert.h"

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

QWindow* transientParentOf(QWidget* window)
{
    return window->windowHandle() ? window->windowHandle()->transientParent() : nullptr;
}

class Windows : public ::testing::Test
{
protected:
    void TearDown() override { widgets::setMainWindow(nullptr); }
};

TEST_F(Windows, WithoutAMainWindowAWindowIsLeftAsItIs)
{
    QWidget window(nullptr, Qt::Tool);
    widgets::orderFront(&window);
    EXPECT_EQ(transientParentOf(&window), nullptr);
    EXPECT_EQ(window.windowType(), Qt::Tool);

    // A main window that has not been shown yet has nothing to stay above.
    QWidget main;
    widgets::setMainWindow(&main);
    window.hide();
    widgets::orderFront(&window);
    EXPECT_EQ(transientParentOf(&window), nullptr);
}

TEST_F(Windows, EveryOtherWindowAndAlertIsTransientForTheMainWindow)
{
    QWidget main;
    widgets::setMainWindow(&main);
    widgets::orderFront(&main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_EQ(transientParentOf(&main), nullptr);
    EXPECT_EQ(main.windowType(), Qt::Window);

    const struct
    {
        const char* name;
        Qt::WindowFlags flags;
        Qt::WindowType shownAs;
    } cases[] = {
        {"plain window", Qt::Window, Qt::Dialog},
        {"dialog without close control", Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint,
         Qt::Dialog},
        {"tool window", Qt::Tool, Qt::Tool},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window(nullptr, c.flags);
        widgets::orderFront(&window);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(transientParentOf(&window), main.windowHandle());
        EXPECT_EQ(window.windowType(), c.shownAs);
    }

    // A window already on screen as a plain window stays on screen when it becomes a dialog.
    QWidget shown;
    shown.show();
    widgets::orderFront(&shown);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(transientParentOf(&shown), main.windowHandle());

    // An alert run application-modal, as it was.
    widgets::Alert alert;
    alert.setMessageText(QStringLiteral("Modal"));
    QWindow* alertParent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QTimer::singleShot(0, [&] {
        alertParent = transientParentOf(&alert);
        modality = alert.windowModality();
        alert.pressButton(0);
    });
    EXPECT_EQ(alert.runModal(), widgets::Alert::FirstButtonReturn);
    EXPECT_EQ(alertParent, main.windowHandle());
    EXPECT_EQ(modality, Qt::ApplicationModal);

    // A sheet stays on the window it belongs to, which is above the main window.
    QWidget panel(nullptr, Qt::Dialog);
    widgets::orderFront(&panel);
    auto* sheet = new widgets::Alert;
    sheet->setMessageText(QStringLiteral("Sheet"));
    sheet->beginSheetModal(&panel, [](int) {});
    EXPECT_EQ(transientParentOf(sheet), panel.windowHandle());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->pressButton(0);
}

TEST_F(Windows, TheMainWindowIsForgottenWhenItGoes)
{
    auto main = std::make_unique<QWidget>();
    widgets::setMainWindow(main.get());
    EXPECT_EQ(widgets::mainWindow(), main.get());
    main.reset();
    EXPECT_EQ(widgets::mainWindow(), nullptr);
}

} // namespace
