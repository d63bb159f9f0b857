/*
 * Checks how a log line is tied to the function it comes from. One parser splits a compiler
 * signature into class and function, and a second check decides whether a handwritten operation
 * such as "-[Class method:]" names that function. Two tests feed them tables of strings and write
 * no log themselves. The last test runs a small class that logs through the macros, then compares
 * the captured system log with line numbers the class stored while running, so the run must come
 * before those numbers are read.
 */
#include "base/VMLogger.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Signatures as GCC 12 and clang 14 write them: the check must read both, since the builds use both.
TEST(LogOperation, FunctionNameReadsTheSignaturesOfBothCompilers)
{
    const struct
    {
        // The input; the other two fields are the expected parts. An empty className stands for a
        // function outside any class.
        std::string_view pretty;
        std::string_view className;
        std::string_view function;
    } cases[] = {
        {"void FWInstallManager::updateWithConfigData(const QByteArray&)", "FWInstallManager",
         "updateWithConfigData"},
        {"static int VMUtils::compareVersion(const QString&, const QString&)", "VMUtils", "compareVersion"},
        {"FWInstaller::FWInstaller(const QString&, const QVariantMap&)", "FWInstaller", "FWInstaller"},
        {"virtual FWNewsItem::~FWNewsItem()", "FWNewsItem", "~FWNewsItem"},
        {"void widgets::Alert::show() const", "Alert", "show"},
        // return types with template arguments, spaces, pointers and references
        {"std::pair<int, int> widgets::W::f(const char*) const", "W", "f"},
        {"static std::optional<QMap<QString, QVariant> > "
         "InstalledVersionDetection::checkProductVersionsInBundle("
         "const QString&)",
         "InstalledVersionDetection", "checkProductVersionsInBundle"},
        {"const QString& FWDownloader::url() const", "FWDownloader", "url"},
        {"QWidget *FWToolItem::view()", "FWToolItem", "view"},
        {"std::function<void (int)> FWToolItem::handler()", "FWToolItem", "handler"},
        // lambdas name the function they are written in
        {"FWInstallManager::setNewsCollection(const std::shared_ptr<VMNewsCollection>&)::<lambda(int)>",
         "FWInstallManager", "setNewsCollection"},
        {"FWInstallManager::init()::<lambda()>::<lambda(bool)>", "FWInstallManager", "init"},
        {"auto FWInstallManager::setNewsCollection(const std::shared_ptr<VMNewsCollection> &)::(anonymous "
         "class)::operator()(int) const",
         "FWInstallManager", "setNewsCollection"},
        // anonymous namespaces: a plain function has no class, a class in one keeps its name
        {"void {anonymous}::helper(int)", "", "helper"},
        {"void (anonymous namespace)::helper(int)", "", "helper"},
        {"static void {anonymous}::Build::make()", "Build", "make"},
        {"static void (anonymous namespace)::Build::make()", "Build", "make"},
        {"auto (anonymous namespace)::helper()::(anonymous class)::operator()() const", "", "helper"},
        {"int main()", "", "main"},
        {"void Tm<T>::g() [with T = int]", "Tm", "g"},
        {"void Tm<int>::g() [T = int]", "Tm", "g"},
    };
    for (const auto& c : cases) {
        // Every row shares the same expectations, so a failure has to carry its signature to show
        // which row broke.
        SCOPED_TRACE(std::string(c.pretty));
        const VMLogger::FunctionName name = VMLogger::functionName(c.pretty);
        EXPECT_TRUE(name.valid);
        EXPECT_EQ(name.className, c.className);
        EXPECT_EQ(name.function, c.function);
    }
    // Text without a parameter list holds no function name and must come back invalid. GCC yields
    // "top level" for __PRETTY_FUNCTION__ outside a function, which must not be read as a function
    // called "level".
    EXPECT_FALSE(VMLogger::functionName("").valid);
    EXPECT_FALSE(VMLogger::functionName("top level").valid);
}

TEST(LogOperation, AnOperationNamesOnlyItsOwnFunction)
{
    constexpr std::string_view updater =
        "void FWSoftwareUpdater::downloadCompleted(const std::shared_ptr<FWDownloader>&)";
    // The rows using this signature show that "init" must stand as a whole word:
    // "initWithVMNewsItem" and "_init" match the constructor, while "initialise" does not.
    constexpr std::string_view constructor = "FWNewsItem::FWNewsItem(const std::shared_ptr<VMNewsItem>&)";
    constexpr std::string_view destructor = "FWNewsItem::~FWNewsItem()";
    constexpr std::string_view helper = "void FWUninstaller::runUninstall(const QByteArray&)";
    // With no class in the signature, only the form "helper()" matches; a bracketed operation
    // fails even when its method is called helper.
    constexpr std::string_view plain = "void {anonymous}::helper(int)";
    const struct
    {
        std::string_view operation;
        std::string_view pretty;
        // The expected verdict for the pair.
        bool names;
    } cases[] = {
        {"-[FWSoftwareUpdater downloadCompleted:]", updater, true},
        {"+[FWSoftwareUpdater downloadCompleted:]", updater, true}, // the sign is not checked
        // names copied from a neighbour: another class, another operation, a longer or shorter name
        {"-[FWInstallManager downloadCompleted:]", updater, false},
        {"-[FWSoftwareUpdater downloadFailed:]", updater, false},
        {"-[FWSoftwareUpdater downloadCompletedWithError:]", updater, false},
        {"-[FWSoftwareUpdater download:]", updater, false},
        // constructors are the init operations, destructors dealloc
        {"-[FWNewsItem initWithVMNewsItem:]", constructor, true},
        {"-[FWNewsItem init]", constructor, true},
        {"-[FWNewsItem _init]", constructor, true},
        {"-[FWNewsItem initialise]", constructor, false},
        {"-[FWHelpItem initWithVMNewsItem:]", constructor, false},
        {"-[FWNewsItem dealloc]", destructor, true},
        {"-[FWNewsItem init]", destructor, false},
        // a private helper's underscore
        {"-[FWUninstaller _runUninstall:]", helper, true},
        {"-[FWUninstaller runUninstall:]", helper, true},
        {"-[FWUninstaller __runUninstall:]", helper, false},
        // plain functions
        {"helper()", plain, true},
        {"helper()", helper, false},
        {"-[FWUninstaller helper]", plain, false},
        // malformed operations name nothing
        {"-[FWSoftwareUpdater downloadCompleted:", updater, false},
        {"-[FWSoftwareUpdater downloadCompleted:with]", updater, false},
        {"-[FWSoftwareUpdater  downloadCompleted:]", updater, false},
        {"*[FWSoftwareUpdater downloadCompleted:]", updater, false},
        {"-[FWSoftwareUpdater]", updater, false},
        {"FWSoftwareUpdater::downloadCompleted", updater, false},
        {"", updater, false},
    };
    for (const auto& c : cases) {
        // Both strings are traced because neither identifies a row alone: "-[FWNewsItem init]" is
        // expected to match the constructor and to fail for the destructor.
        SCOPED_TRACE(std::string(c.operation) + " / " + std::string(c.pretty));
        EXPECT_EQ(VMLogger::operationNamesFunction(c.operation, c.pretty), c.names);
    }
    // Further keywords may be empty, one colon per argument of a function named in C++.
    EXPECT_TRUE(VMLogger::operationName("-[VMNewsItem read::]").valid);
    // The first keyword ends at the first colon, so "withVersion" plays no part when the C++ name
    // is compared.
    EXPECT_EQ(VMLogger::operationName("+[VMUtils compareVersion:withVersion:]").firstKeyword,
              "compareVersion");
    // A forwarded operation keeps the other class's name: only its first keyword is checked.
    constexpr std::string_view detection =
        "static bool InstalledVersionDetection::registerPluginkitBundle(const "
        "QString&)";
    // Passing false drops the class comparison: FWInstallManager differs from
    // InstalledVersionDetection, yet the pair matches on registerPluginkitBundle.
    EXPECT_TRUE(
        VMLogger::operationNamesFunction("+[FWInstallManager registerPluginkitBundle:]", detection, false));
    // The class is compared by default, so the same pair now fails.
    EXPECT_FALSE(VMLogger::operationNamesFunction("+[FWInstallManager registerPluginkitBundle:]", detection));
    // Dropping the class comparison does not loosen the function name.
    EXPECT_FALSE(
        VMLogger::operationNamesFunction("+[FWInstallManager findXPCBundle:inFolder:]", detection, false));
}

// A class that logs the way the application's classes do.
class LoggingSample
{
public:
    // Static because the test reads the numbers after its temporary object is gone, and because
    // report() has no object to write to.
    static int lineOfDeclaredLog;
    static int lineOfLambdaLog;
    static int lineOfHelperLog;

    // Logs three lines in a fixed order: directly, from a lambda, then through a helper. The test
    // picks them by index, so reordering the calls breaks it.
    void downloadCompleted(int status)
    {
        FW_OPERATION("-[LoggingSample downloadCompleted:]");
        // The compiler in use writes a signature the check reads.
        static_assert(VMLogger::functionName(__PRETTY_FUNCTION__).className == "LoggingSample");
        // Being evaluated in a static_assert, functionName must stay usable at compile time; a
        // mismatch stops the build instead of failing a test.
        static_assert(VMLogger::functionName(__PRETTY_FUNCTION__).function == "downloadCompleted");
        // The log statement must stay on the very next line. Anything inserted between the two,
        // even a comment, makes the stored number wrong.
        lineOfDeclaredLog = __LINE__ + 1;
        FW_LOG_ERROR(QStringLiteral("HTTP status %1").arg(status));
        const auto later = [](int code) {
            // Inside the lambda the signature is that of its call operator, but it still contains
            // the enclosing function, so the operation declared outside matches. The lambda
            // captures nothing, so fwOperation must be a compile-time constant.
            static_assert(VMLogger::operationNamesFunction(fwOperation, __PRETTY_FUNCTION__));
            lineOfLambdaLog = __LINE__ + 1;
            FW_LOG_STATUS(QStringLiteral("Later"), code);
        };
        later(-60006);
        // The operation is handed over because the helper's own signature would name report.
        report(QStringLiteral("Handed on"), fwOperation);
    }

private:
    static void report(const QString& text, const char* operation)
    {
        // Makes the log line below carry the caller's operation, while its line number remains the
        // one in this helper.
        FW_CALLER_OPERATION(operation);
        lineOfHelperLog = __LINE__ + 1;
        FW_LOG(text);
    }
};

int LoggingSample::lineOfDeclaredLog = 0;
int LoggingSample::lineOfLambdaLog = 0;
int LoggingSample::lineOfHelperLog = 0;

TEST(LogOperation, LinesNameTheDeclaredOperationAndTheirOwnLine)
{
    fwtest::clearSystemLog();
    LoggingSample().downloadCompleted(404);
    const QStringList lines = fwtest::systemLogLines();
    // Stops the test here on a wrong count, since the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error: ")));
    // Only the end of the line is compared, including its newline; %1 becomes the number stored
    // during the run.
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral("'HTTP status 404' in -[LoggingSample downloadCompleted:] line %1\n")
                              .arg(LoggingSample::lineOfDeclaredLog)))
        << lines[0].toStdString();
    // A status line puts the code after the quoted text, and the lambda reports under the
    // enclosing function's operation.
    EXPECT_TRUE(
        lines[1].endsWith(QStringLiteral("'Later': -60006 in -[LoggingSample downloadCompleted:] line %1\n")
                              .arg(LoggingSample::lineOfLambdaLog)))
        << lines[1].toStdString();
    // Operation and line come from different functions here: the name from downloadCompleted, the
    // number from report.
    EXPECT_TRUE(
        lines[2].endsWith(QStringLiteral("'Handed on' in -[LoggingSample downloadCompleted:] line %1\n")
                              .arg(LoggingSample::lineOfHelperLog)))
        << lines[2].toStdString();
}

} // namespace
