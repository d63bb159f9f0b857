/*
 * Checks what the preferences store does when its property list file is damaged, missing,
 * unreadable or impossible to write. Most tests put something at the store's standard path, call
 * reload() so that the shared store reads it as a new start would, and then compare three things:
 * the values FWPreferences gives, the files on disk and the lines added to the log. The store and
 * the preferences object are shared by these tests, so each of them has to leave the standard path
 * in a state the next can start from. One test builds a store of its own on a scratch path, with a
 * clock it controls.
 */
#include "base/FWPreferences.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "tests/common/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The two keys tell different things. The first has a built-in default of true, so a stored false
// shows that a file was really read. The second has no default, so an invalid value means that
// nothing is stored for it.
const QString kAutoLaunch = u"FWPrefsAutoLaunch"_s;
const QString kLicense = u"FWLicenseAgreementURL"_s;

QStringList linesContaining(const QStringList& lines, const QString& text)
{
    QStringList found;
    for (const QString& line : lines)
        if (line.contains(text))
            found.append(line);
    return found;
}

// The files beside the store's file whose names begin with the store's name and ".corrupt-".
QStringList setAsideFiles(const QString& storePath)
{
    const QFileInfo store(storePath);
    return QDir(store.absolutePath())
        .entryList({store.fileName() + u".corrupt-*"_s}, QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(PreferencesFile, ACorruptFileIsKeptAsideLoggedOnceAndTheDefaultsApply)
{
    const QByteArray xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    const std::vector<std::tuple<const char*, QByteArray, QString>> cases = {
        {"not a property list", "FWPrefsAutoLaunch=false\n", u"neither a binary nor an XML property list"_s},
        {"empty file", QByteArray(), u"The data is empty."_s},
        {"XML cut short", xmlHead + "<dict>\n\t<key>FWPrefsAutoLaunch</key>\n\t<fal",
         u"Line 5 of the XML property list: a tag never ends"_s},
        {"binary garbage", QByteArray("bplist00\x01\x02\x03", 11), u"too short"_s},
        {"root is an array", xmlHead + "<array><false/></array>\n</plist>\n",
         u"the root of the property list is not a dictionary"_s},
        {"root is a string", xmlHead + "<string>FWPrefsAutoLaunch</string>\n</plist>\n",
         u"the root of the property list is not a dictionary"_s},
    };
    const QString path = platform::UserDefaults::standardFilePath();
    // The new name is the old one with a UTC time and, if that name is taken, a number, as in
    // ".corrupt-20261218T130325Z-2". The file name is escaped so that its dot matches only a dot.
    const QRegularExpression movedName(u"^"_s + QRegularExpression::escape(QFileInfo(path).fileName()) +
                                       u"\\.corrupt-\\d{8}T\\d{6}Z(-\\d+)?$"_s);
    for (const auto& [name, bytes, reason] : cases) {
        SCOPED_TRACE(name);
        // Removes what the case before left behind, so that the single file expected below is this
        // case's own.
        for (const QString& old : setAsideFiles(path))
            QFile::remove(QFileInfo(path).absolutePath() + u"/"_s + old);
        fwtest::clearSystemLog();
        // The log is not cleared between the cases, so this count marks where the lines of the
        // present one begin.
        const int linesBefore = int(fwtest::loggedLines().size());
        ASSERT_TRUE(fwtest::writeFile(path, bytes));
        platform::UserDefaults::standard().reload(); // as at the next start

        FWPreferences* prefs = FWPreferences::sharedPreferences();
        EXPECT_EQ(prefs->propertyForKey(kAutoLaunch), QVariant(true)); // the built-in default
        EXPECT_FALSE(prefs->usesExtendedLogging());
        EXPECT_FALSE(prefs->propertyForKey(kLicense).isValid());

        // Kept in the same folder, byte for byte, under a new name; nothing left at the old name.
        const QStringList aside = setAsideFiles(path);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(movedName.match(aside[0]).hasMatch()) << aside[0].toStdString();
        const QString movedPath = QFileInfo(path).absolutePath() + u"/"_s + aside[0];
        // The name was built from the folder and the listed entry, and comparing the bytes shows
        // that the damaged file was moved and not rewritten.
        EXPECT_EQ(fwtest::readFile(movedPath), bytes);
        EXPECT_FALSE(QFileInfo::exists(path));

        // One error line naming both files and the reason, in the log and (the log window being hidden)
        // in the system log.
        const QStringList added = fwtest::loggedLines().mid(linesBefore);
        ASSERT_EQ(added.size(), 1) << added.join(u'\n').toStdString();
        EXPECT_TRUE(added[0].contains(u"'The preferences file "_s + path + u" is not usable ("_s))
            << added[0].toStdString();
        EXPECT_TRUE(added[0].contains(reason)) << added[0].toStdString();
        // The compared text stops before the line number, so moving code about in the reporting
        // method does not break the test.
        EXPECT_TRUE(
            added[0].contains(u"; it was moved to "_s + movedPath +
                              u" and the defaults apply' in +[FWPreferences reportStoreProblems:] line "_s))
            << added[0].toStdString();
        // Only the error lines are counted, so lines of other kinds in the system log do not
        // matter.
        EXPECT_EQ(linesContaining(fwtest::systemLogLines(), u"Error: "_s).size(), 1);

        // The next write makes a fresh, good file; the one kept aside stays as it was, and nothing more is
        // logged.
        prefs->setDefaultProperty(u"https://127.0.0.1/eula.rtf"_s, kLicense);
        const QVariant fresh = platform::PropertyList::parse(fwtest::readFile(path));
        ASSERT_EQ(fresh.typeId(), QMetaType::QVariantMap);
        // The whole map is compared: the file holds the one value that was set, and built-in
        // defaults such as the auto-launch one are not written into it.
        EXPECT_EQ(fresh.toMap(), (QVariantMap{{kLicense, u"https://127.0.0.1/eula.rtf"_s}}));
        // Reading again from disk shows that the value comes from the new file and not from what
        // the store still had in memory.
        platform::UserDefaults::standard().reload();
        EXPECT_EQ(prefs->propertyForKey(kLicense), QVariant(u"https://127.0.0.1/eula.rtf"_s));
        EXPECT_EQ(fwtest::readFile(movedPath), bytes);
        EXPECT_EQ(setAsideFiles(path).size(), 1);
        EXPECT_EQ(fwtest::loggedLines().size(), linesBefore + 1);

        // Takes the value and the file away and reloads, so that the next case starts without a
        // file, as the first did.
        prefs->setDefaultProperty(QVariant(), kLicense);
        QFile::remove(path);
        platform::UserDefaults::standard().reload();
    }
}

TEST(PreferencesFile, AMissingOrGoodFileIsNoCorruption)
{
    const QString path = platform::UserDefaults::standardFilePath();
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    // The first half of the test is about a missing file, so one left behind by another test would
    // make it meaningless.
    ASSERT_FALSE(QFileInfo::exists(path));
    platform::UserDefaults::standard().reload();
    EXPECT_EQ(prefs->propertyForKey(kAutoLaunch), QVariant(true));

    // The stored value is false because the default is true: reading false back can only come from
    // the file.
    const QByteArray good = platform::PropertyList::serialize(QVariantMap{{kAutoLaunch, false}});
    ASSERT_TRUE(fwtest::writeFile(path, good));
    platform::UserDefaults::standard().reload();
    EXPECT_EQ(prefs->propertyForKey(kAutoLaunch), QVariant(false));
    // The checkbox rule reads the stored Boolean as a number.
    EXPECT_EQ(FWPreferences::integerValue(prefs->propertyForKey(kAutoLaunch)), 0);
    EXPECT_EQ(FWPreferences::integerValue(QVariant(true)), 1);

    EXPECT_TRUE(fwtest::loggedLines().isEmpty()) << fwtest::loggedLines().join(u'\n').toStdString();
    EXPECT_TRUE(setAsideFiles(path).isEmpty());
    // Reading a good file must not rewrite it, so its bytes are compared as well as its values.
    EXPECT_EQ(fwtest::readFile(path), good);
}

TEST(PreferencesFile, AnEarlierCorruptFileIsNeverOverwritten)
{
    const QString path = fwtest::scratchDir(u"store"_s) + u"/settings.plist"_s;
    // Both stores in the loop get this same moment and therefore want the same name for the file
    // they set aside, the one that first already occupies.
    const QDateTime fixed(QDate(2026, 12, 18), QTime(13, 3, 25), Qt::UTC);
    const QString first = path + u".corrupt-20261218T130325Z"_s;
    ASSERT_TRUE(fwtest::writeFile(first, "kept from before"));

    // The first round finds the plain name taken and gets "-2", the second finds both taken and
    // gets "-3".
    for (const QByteArray& bytes : {QByteArray("second"), QByteArray("third")}) {
        ASSERT_TRUE(fwtest::writeFile(path, bytes));
        platform::UserDefaults store(path, [&] { return fixed; });
        EXPECT_FALSE(store.object(kAutoLaunch).isValid());
        // The list is handed over and emptied by this call, which is why the second call at the
        // end of the round finds nothing.
        const QList<platform::UserDefaults::CorruptFile> found = store.takeCorruptFiles();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].filePath, path);
        EXPECT_TRUE(found[0].moveError.isEmpty());
        EXPECT_EQ(fwtest::readFile(found[0].movedTo), bytes);
        EXPECT_TRUE(store.takeCorruptFiles().isEmpty()); // reported once
    }
    EXPECT_EQ(fwtest::readFile(first), "kept from before");
    EXPECT_EQ(fwtest::readFile(first + u"-2"_s), "second");
    EXPECT_EQ(fwtest::readFile(first + u"-3"_s), "third");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// As root, no mode makes a file unreadable: a folder, a pipe and a loop of links stand in its place, and a
// file without read permission only where the test does not run as root.
TEST(PreferencesFile, AFileThatCannotBeReadIsLoggedWithItsCauseAndLeftAsItIsWhileSettingsLastTheRun)
{
    // make puts the obstacle at the path, and stillThere checks after the failed read and writes
    // that the same kind of thing is still in place. cause is looked for in both messages, the one
    // about reading and the one about saving.
    struct Case
    {
        const char* name;
        std::function<bool(const QString&)> make;
        std::function<bool(const QFileInfo&)> stillThere;
        QString cause;
    };
    // The link's target is its own bare file name, which is resolved in the link's folder, so it
    // leads back to itself. A plain open of the pipe for reading would wait for a writer, so a
    // store that did so would hang here and not fail.
    std::vector<Case> cases = {
        {"a folder", [](const QString& path) { return QDir().mkpath(path); },
         [](const QFileInfo& info) { return info.isDir(); }, u"it is a folder"_s},
        {"a pipe",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         [](const QFileInfo& info) { return info.exists() && !info.isFile() && !info.isDir(); },
         u"it is not a regular file"_s},
        {"a loop of links", [](const QString& path) { return QFile::link(QFileInfo(path).fileName(), path); },
         [](const QFileInfo& info) { return info.isSymLink(); }, u"Too many levels of symbolic links"_s},
    };
    if (::geteuid() != 0)
        cases.push_back({"no right to read",
                         [](const QString& path) {
                             return fwtest::writeFile(path, "<plist/>") &&
                                    ::chmod(QFile::encodeName(path), 0) == 0;
                         },
                         [](const QFileInfo& info) { return info.isFile(); }, u"Permission denied"_s});

    const QString path = platform::UserDefaults::standardFilePath();
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither mkfifo nor a link creates the folder it goes into, so the folder has to be there
        // first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(c.make(path));
        const int linesBefore = int(fwtest::loggedLines().size());
        platform::UserDefaults::standard().reload(); // as at the next start

        EXPECT_EQ(prefs->propertyForKey(kAutoLaunch), QVariant(true));
        EXPECT_FALSE(prefs->propertyForKey(kLicense).isValid());
        QStringList added = fwtest::loggedLines().mid(linesBefore);
        ASSERT_EQ(added.size(), 1) << added.join(u'\n').toStdString();
        EXPECT_TRUE(added[0].contains(u"'The preferences file "_s + path + u" could not be read ("_s +
                                      c.cause + u"); the defaults apply"_s))
            << added[0].toStdString();

        // The agreement accepted in this run stays accepted until it ends; the failed write is logged once.
        prefs->setDefaultProperty(u"https://127.0.0.1/eula.rtf"_s, kLicense);
        // This second write fails like the one before it, yet only one new line is expected for
        // the two.
        prefs->setDefaultProperty(QVariant(false), kAutoLaunch);
        EXPECT_EQ(prefs->propertyForKey(kLicense), QVariant(u"https://127.0.0.1/eula.rtf"_s));
        EXPECT_EQ(prefs->propertyForKey(kAutoLaunch), QVariant(false));
        // Skips the line about the failed read, which came first, and leaves what the writes
        // added.
        added = fwtest::loggedLines().mid(linesBefore + 1);
        ASSERT_EQ(added.size(), 1) << added.join(u'\n').toStdString();
        // The cause of the failed read is repeated inside the message about saving: the store does
        // not write over something it was unable to read.
        EXPECT_TRUE(added[0].contains(u"'Couldn't save the preferences file "_s + path +
                                      u" (the file that is there could not be read ("_s + c.cause + u")"_s))
            << added[0].toStdString();
        EXPECT_TRUE(c.stillThere(QFileInfo(path)));
        // Unlike a corrupt file, one that cannot be read is not moved aside.
        EXPECT_TRUE(setAsideFiles(path).isEmpty());

        // Nothing was kept: the next start has the defaults again, and says why once more.
        platform::UserDefaults::standard().reload();
        EXPECT_FALSE(prefs->propertyForKey(kLicense).isValid());
        // Three lines in all for a case: the failed read, the failed write and the failed read
        // after the second reload.
        EXPECT_EQ(fwtest::loggedLines().size(), linesBefore + 3);

        // A folder needs a recursive removal, while pipes, links and plain files go with a simple
        // one. A link is kept out of the first branch so that nothing it points to is emptied.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
        platform::UserDefaults::standard().reload();
    }
}

TEST(PreferencesFile, AWriteThatFailsIsLoggedOnceAndItsValueIsSavedWithTheNextWriteThatWorks)
{
    const QString path = platform::UserDefaults::standardFilePath();
    FWPreferences* prefs = FWPreferences::sharedPreferences();
    // Here the store has read its state without trouble, so the failure below comes from writing
    // alone, unlike in the test before.
    platform::UserDefaults::standard().reload();
    // The file's place is taken after the store has read it.
    ASSERT_TRUE(QDir().mkpath(path));
    prefs->setDefaultProperty(u"https://127.0.0.1/eula.rtf"_s, kLicense);
    // A second failing write with another key, to show that one line covers a run of failures and
    // that both values are kept in memory.
    prefs->setDefaultProperty(QVariant(true), u"showDiscontinuedProducts"_s);
    EXPECT_EQ(prefs->propertyForKey(kLicense), QVariant(u"https://127.0.0.1/eula.rtf"_s));
    QStringList lines = fwtest::loggedLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(u"'Couldn't save the preferences file "_s + path + u" ("_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(u"settings changed now are kept only until the application quits'"_s));

    ASSERT_TRUE(QDir(path).removeRecursively());
    // Only this key is set now that the path is free, but the file must also hold the two values
    // whose own writes failed.
    prefs->setDefaultProperty(QVariant(false), kAutoLaunch);
    const QVariant saved = platform::PropertyList::parse(fwtest::readFile(path));
    EXPECT_EQ(saved.toMap(), (QVariantMap{{kLicense, u"https://127.0.0.1/eula.rtf"_s},
                                          {u"showDiscontinuedProducts"_s, true},
                                          {kAutoLaunch, false}}));
    // Still the one line from before: the write that worked adds nothing to the log.
    EXPECT_EQ(fwtest::loggedLines().size(), 1);

    // A later failure is a new one.
    ASSERT_TRUE(QFile::remove(path) && QDir().mkpath(path));
    // Setting an invalid value is a write too. The one that worked in between ended the first run
    // of failures, so this failure gets a line of its own and the count goes to 2.
    prefs->setDefaultProperty(QVariant(), kAutoLaunch);
    EXPECT_EQ(fwtest::loggedLines().size(), 2);
    // The folder stands at the shared standard path, where a later test may expect to find
    // nothing.
    QDir(path).removeRecursively();
}
