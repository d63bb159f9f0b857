#pragma once

#include <QString>

#include <string_view>

// The application's log. Every message goes through the class operations below, from any thread; the
// work happens on the main thread. Each entry becomes one line "• <UTC date>: <text>" in the log's view
// (the log window, which the interface layer attaches at start-up) and, while that view is not on
// screen or when there is none, also goes to the system log. Texts carry names from outside (files,
// products, tool output): their control characters are written out (escapedText), so that an entry is
// always exactly one line, the same in the view and in the system log.
//
// This header carries no widget, so that the catalogue model, the engine and the platform layer log
// without the interface library.
class VMLogger
{
public:
    enum class Kind { Message, Error, Warning };

    // What shows the log: the log window. Called on the main thread only.
    class View
    {
    public:
        virtual ~View() = default;
        // Appends one complete line (it ends with a line feed) in the colour of its kind.
        virtual void appendLine(Kind kind, const QString& line) = 0;
        virtual bool isVisible() const = 0;
        virtual void show() = 0;
        virtual void hide() = 0;
        virtual void clear() = 0;
        // The whole text of the log.
        virtual QString text() const = 0;
    };

    // The one logger, created under a lock on first use and never destroyed. Creating it mutes the
    // process's standard output and error streams.
    static VMLogger* sharedLogger();

    // From any thread; a caller off the main thread never waits. Empty texts are dropped.
    static void logMessage(const QString& text);
    static void logError(const QString& text);
    static void logWarning(const QString& text);

    // The same, on this logger.
    void logMessageText(const QString& text);
    void logErrorText(const QString& text);
    void logWarningText(const QString& text);

    // The log window; main thread. Without a view the log is not shown and every entry goes to the
    // system log.
    void show();
    void hide();
    bool isVisible() const;
    void clearText();

    // Attaches the view that shows the log (main thread; the view outlives its attachment or detaches
    // itself with nullptr).
    void setView(View* view);
    View* view() const { return m_view; }

    // "Message: %@", "Error: %@", "Warning: %@" with the line in place of %@.
    static QString systemLogLine(Kind kind, const QString& line);
    // The text with each control character (C0, DEL, C1) and each line or paragraph separator written out
    // as \n, \r, \t, \xHH or \uHHHH; any other character, the backslash included, stays as it is.
    static QString escapedText(const QString& text);

    // "'message' in -[Class selector] line N", the form of nearly every log line.
    static QString convention(const QString& message, const char* operation, int line);
    // "'message': status in -[Class selector] line N", for operating-system statuses.
    static QString conventionWithStatus(const QString& message, qint64 status, const char* operation,
                                        int line);

    // The name an operation logs under: "-[Class selector]" for an instance operation, "+[Class selector]"
    // for a class operation, the selector's keywords each ending in ':' when it takes arguments
    // ("+[VMUtils compareVersion:withVersion:]"), or "function()" for a plain function.
    struct OperationName
    {
        bool valid = false;
        bool plainFunction = false;
        std::string_view className;
        std::string_view firstKeyword; // the selector up to its first ':', or the plain function's name
    };
    static constexpr OperationName operationName(std::string_view operation);

    // The C++ function a compiler's __PRETTY_FUNCTION__ names: the function and the class it is a member
    // of (empty for a plain function, in a named namespace or an anonymous one). Inside a lambda the
    // text names the function the lambda is written in, and so does this.
    struct FunctionName
    {
        bool valid = false;
        std::string_view className;
        std::string_view function;
    };
    static constexpr FunctionName functionName(std::string_view prettyFunction);

    // Whether an operation's first keyword names the C++ function: the same name, or the same name after
    // the leading underscore of a private helper ("_runUninstall:" is runUninstall()); a constructor is
    // the "init" operations ("init", "initWithDict:", "_init"), a destructor "dealloc".
    static constexpr bool keywordNamesFunction(std::string_view keyword, const FunctionName& function);
    // Whether the operation is the function's own: its class and first keyword. withClass false leaves
    // the class out, for a function that does the work of another class's operation.
    static constexpr bool operationNamesFunction(std::string_view operation, std::string_view prettyFunction,
                                                 bool withClass = true);

private:
    VMLogger();
    void dispatch(Kind kind, const QString& text);
    void append(Kind kind, const QString& text);

    View* m_view = nullptr; // main thread only
};

constexpr VMLogger::OperationName VMLogger::operationName(std::string_view operation)
{
    const auto isNameCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    const auto isName = [&](std::string_view text) {
        if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
            return false;
        for (const char c : text)
            if (!isNameCharacter(c))
                return false;
        return true;
    };
    OperationName name;
    if (operation.size() > 2 && operation.ends_with("()")) {
        name.firstKeyword = operation.substr(0, operation.size() - 2);
        name.plainFunction = true;
        name.valid = isName(name.firstKeyword);
        return name;
    }
    if (operation.size() < 6 || (operation[0] != '-' && operation[0] != '+') || operation[1] != '[' ||
        operation.back() != ']')
        return name;
    const std::string_view inside = operation.substr(2, operation.size() - 3);
    const std::size_t space = inside.find(' ');
    if (space == std::string_view::npos)
        return name;
    name.className = inside.substr(0, space);
    const std::string_view selector = inside.substr(space + 1);
    const std::size_t colon = selector.find(':');
    name.firstKeyword = selector.substr(0, colon);
    if (!isName(name.className) || !isName(name.firstKeyword))
        return name;
    // Every keyword of a selector with arguments ends in its colon ("a:b:", never "a:b"); the keywords after
    // the first may be empty, one colon for each further argument ("read::").
    if (colon != std::string_view::npos) {
        if (selector.back() != ':')
            return name;
        std::size_t keywordStart = colon + 1;
        while (keywordStart < selector.size()) {
            const std::size_t next = selector.find(':', keywordStart);
            const std::string_view keyword = selector.substr(keywordStart, next - keywordStart);
            if (!keyword.empty() && !isName(keyword))
                return name;
            keywordStart = next + 1;
        }
    }
    name.valid = true;
    return name;
}

constexpr VMLogger::FunctionName VMLogger::functionName(std::string_view prettyFunction)
{
    // GCC writes an anonymous namespace as "{anonymous}", clang as "(anonymous namespace)"; the latter's
    // parenthesis and space are no part of the signature's structure.
    constexpr std::string_view clangAnonymous = "(anonymous namespace)";
    constexpr std::string_view gccAnonymous = "{anonymous}";
    FunctionName name;
    std::size_t start = 0;
    std::size_t end = std::string_view::npos;
    int angles = 0;
    for (std::size_t i = 0; i < prettyFunction.size(); ++i) {
        if (prettyFunction.substr(i).starts_with(clangAnonymous)) {
            i += clangAnonymous.size() - 1;
            continue;
        }
        const char c = prettyFunction[i];
        if (c == '<')
            ++angles;
        else if (c == '>')
            --angles;
        else if (angles == 0 && (c == ' ' || c == '*' || c == '&'))
            start = i + 1; // what comes before is the return type
        else if (angles == 0 && c == '(') {
            end = i;
            break;
        }
    }
    if (end == std::string_view::npos || end <= start)
        return name;
    const std::string_view qualified = prettyFunction.substr(start, end - start);
    // The last two parts of "namespace::Class::function", split at the "::" outside template arguments.
    std::size_t lastSeparator = std::string_view::npos;
    std::size_t separatorBefore = std::string_view::npos;
    angles = 0;
    for (std::size_t i = 0; i + 1 < qualified.size(); ++i) {
        const char c = qualified[i];
        if (c == '<')
            ++angles;
        else if (c == '>')
            --angles;
        else if (angles == 0 && c == ':' && qualified[i + 1] == ':') {
            separatorBefore = lastSeparator;
            lastSeparator = i;
            ++i;
        }
    }
    const auto withoutTemplateArguments = [](std::string_view part) {
        return part.substr(0, part.find('<'));
    };
    if (lastSeparator == std::string_view::npos) {
        name.function = withoutTemplateArguments(qualified);
    } else {
        name.function = withoutTemplateArguments(qualified.substr(lastSeparator + 2));
        const std::size_t classStart = separatorBefore == std::string_view::npos ? 0 : separatorBefore + 2;
        const std::string_view scope = qualified.substr(classStart, lastSeparator - classStart);
        if (scope != clangAnonymous && scope != gccAnonymous)
            name.className = withoutTemplateArguments(scope);
    }
    name.valid = !name.function.empty();
    return name;
}

constexpr bool VMLogger::keywordNamesFunction(std::string_view keyword, const FunctionName& function)
{
    if (!function.valid || keyword.empty())
        return false;
    if (function.function == keyword)
        return true;
    if (keyword.starts_with('_'))
        keyword.remove_prefix(1);
    if (keyword.empty())
        return false;
    if (function.function == keyword)
        return true;
    if (!function.className.empty() && function.function == function.className)
        return keyword == "init" ||
               (keyword.starts_with("init") && keyword.size() > 4 && keyword[4] >= 'A' && keyword[4] <= 'Z');
    if (function.function.starts_with('~'))
        return keyword == "dealloc" && function.function.substr(1) == function.className;
    return false;
}

constexpr bool VMLogger::operationNamesFunction(std::string_view operation, std::string_view prettyFunction,
                                                bool withClass)
{
    const OperationName name = operationName(operation);
    const FunctionName function = functionName(prettyFunction);
    if (!name.valid || !function.valid)
        return false;
    if (name.plainFunction)
        return function.className.empty() && function.function == name.firstKeyword;
    if (withClass && name.className != function.className)
        return false;
    return keywordNamesFunction(name.firstKeyword, function);
}

// Logging at a call site. A function that logs names its operation once, at the top of its body, in the
// keyword form of the catalogue's and engine's operations; the compiler checks that the operation's class
// and first keyword are the function's own (a lambda written in the function logs under it too):
//
//     void FWInstallManager::updateWithConfigData(const QByteArray& configData)
//     {
//         FW_OPERATION("-[FWInstallManager updateWithConfigData:]");
//         ...
//         FW_LOG(QStringLiteral("configData = nil"));
//
// and the lines read "'configData = nil' in -[FWInstallManager updateWithConfigData:] line 191". The
// declared operation is the constant fwOperation, which a function hands on to a helper that logs for it.
#define FW_OPERATION(operation)                                                                              \
    static constexpr const char* fwOperation = operation;                                                    \
    static_assert(VMLogger::operationNamesFunction(fwOperation, __PRETTY_FUNCTION__),                        \
                  "the operation's class and first keyword are not those of the function it is declared in")
// A function that does the work of another class's operation, which forwards to it (the installed-version
// detection does the work of FWInstallManager's and VMUtils' class operations): the first keyword is
// checked, the class is the other one's.
#define FW_FORWARDED_OPERATION(operation)                                                                    \
    static constexpr const char* fwOperation = operation;                                                    \
    static_assert(VMLogger::operationNamesFunction(fwOperation, __PRETTY_FUNCTION__, false),                 \
                  "the operation's first keyword is not the name of the function it is declared in")
// A helper that logs for its caller, under the operation the caller passes on (its fwOperation).
#define FW_CALLER_OPERATION(callerOperation) const char* const fwOperation = (callerOperation)

#define FW_LOG(message) VMLogger::logMessage(VMLogger::convention((message), fwOperation, __LINE__))
#define FW_LOG_ERROR(message) VMLogger::logError(VMLogger::convention((message), fwOperation, __LINE__))
#define FW_LOG_WARNING(message) VMLogger::logWarning(VMLogger::convention((message), fwOperation, __LINE__))
#define FW_LOG_STATUS(message, status)                                                                       \
    VMLogger::logMessage(VMLogger::conventionWithStatus((message), (status), fwOperation, __LINE__))
#define FW_LOG_ERROR_STATUS(message, status)                                                                 \
    VMLogger::logError(VMLogger::conventionWithStatus((message), (status), fwOperation, __LINE__))
// Detailed messages: written only while the preference "FWPrefsUseExtendedLogging" is on, read at the call.
#define FW_LOG_EXTENDED(message)                                                                             \
    do {                                                                                                     \
        if (FWPreferences::usesExtendedLoggingNow())                                                         \
            FW_LOG(message);                                                                                 \
    } while (0)

#include "base/FWPreferences.h"
