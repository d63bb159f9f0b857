// The main of every test program: the application object (the interface's, with the log window, for the
// programs that test the interface; a plain one with an in-memory log for the others), muting of the standard
// streams switched off so that the runner's output survives, the system log caught, and a fresh home, XDG
// folders, TMPDIR and applications folder for every test.
#include "tests/common/TestEnvironment.h"

#include "base/VMLogger.h"
#include "platform/BackgroundWork.h"
#include "platform/Keyboard.h"
#include "platform/StandardStreams.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#ifdef FW_TEST_WITH_INTERFACE
#include "app/Interface.h"
#include "app/VMLogWindow.h"
#include "widgets/PictureDecoder.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fwtest {

void installSystemLogSink();

namespace {
QString currentRoot;

#ifndef FW_TEST_WITH_INTERFACE
// The log's text for programs without the log window; it is never "on screen" unless shown, like the
// window.
class MemoryLogView : public VMLogger::View
{
public:
    void appendLine(VMLogger::Kind, const QString& line) override { m_text += line; }
    bool isVisible() const override { return m_visible; }
    void show() override { m_visible = true; }
    void hide() override { m_visible = false; }
    void clear() override { m_text.clear(); }
    QString text() const override { return m_text; }

private:
    QString m_text;
    bool m_visible = false;
};
#endif
} // namespace

QString testRoot()
{
    return currentRoot;
}

class PerTestEnvironment : public ::testing::EmptyTestEventListener
{
public:
    explicit PerTestEnvironment(QString base) : m_base(std::move(base)) {}

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        currentRoot = m_base + QStringLiteral("/") + QString::fromUtf8(info.test_suite_name()) +
                      QStringLiteral(".") + QString::fromUtf8(info.name());
        currentRoot.replace(QStringLiteral("//"), QStringLiteral("/"));
        QDir(currentRoot).removeRecursively();
        for (const char* sub :
             {"home", "home/.config", "home/.local/share", "home/.cache", "tmp", "runtime", "Applications"})
            QDir().mkpath(currentRoot + QStringLiteral("/") + QString::fromLatin1(sub));
        QFile::setPermissions(currentRoot + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", (currentRoot + QStringLiteral("/home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (currentRoot + QStringLiteral("/home/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (currentRoot + QStringLiteral("/home/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (currentRoot + QStringLiteral("/home/.cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", (currentRoot + QStringLiteral("/runtime")).toUtf8());
        qputenv("TMPDIR", (currentRoot + QStringLiteral("/tmp")).toUtf8());
        qputenv("FERNWICK_APPLICATIONS_DIR", (currentRoot + QStringLiteral("/Applications")).toUtf8());
        qputenv("FERNWICK_APPLICATION_PATH", (currentRoot + QStringLiteral("/home/Applications")).toUtf8());
        // The vendor's addresses (the catalogue a shown manager window refreshes, the update feed) lead to a
        // closed port here unless a test points them at its own server: nothing leaves this machine.
        qputenv("FERNWICK_DOWNLOAD_SERVER", "http://127.0.0.1:1");
        platform::UserDefaults::standard().setFilePath(platform::UserDefaults::standardFilePath());
        platform::Keyboard::setTestModifierFlags(0);
        clearSystemLog();
        VMLogger::sharedLogger()->clearText();
        VMLogger::sharedLogger()->hide();
    }

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result()->Failed())
            QDir(currentRoot).removeRecursively();
    }

private:
    QString m_base;
};

} // namespace fwtest

int main(int argc, char** argv)
{
    // Tests must never open a browser or mute the runner's own output.
    platform::StandardStreams::setMutingEnabled(false);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
#ifdef FW_TEST_WITH_INTERFACE
    QApplication app(argc, argv);
    widgets::PictureDecoder::limitAllocations();
    fwInitInterface();
    VMLogWindow::attach();
#else
    QCoreApplication app(argc, argv);
    VMLogger::sharedLogger()->setView(new fwtest::MemoryLogView); // kept to the end, as the logger is
#endif
    platform::BackgroundWork backgroundWork(platform::BackgroundWork::Scope::Application);
    fwtest::installSystemLogSink();
    platform::Workspace::setTestOpenHandler([](const QUrl&) {});

    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/fw-tests-XXXXXX"));
    base.setAutoRemove(true);
    ::testing::UnitTest::GetInstance()->listeners().Append(new fwtest::PerTestEnvironment(base.path()));
    const int status = RUN_ALL_TESTS();
    // Work that a test left behind ends before the statics that it may reach are destroyed; a task that
    // will not end leaves them alone and the program ends at once.
    const platform::BackgroundWork::DrainReport drained =
        backgroundWork.drain(platform::BackgroundWork::defaultDrainBound());
    for (const QString& name : drained.stillRunning)
        std::fprintf(stderr, "Background task still running at exit: %s\n", qPrintable(name));
    if (!drained.complete()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
