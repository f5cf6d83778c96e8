#include "core/Exception/UncaughtExceptionHandler.h"

#include "core/Exception/SignalReportWriter.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLMachine.h"
#include "platform/VLAppHome.h"
#include "platform/VLException.h"
#include "platform/VLFileWriter.h"
#include "platform/VLLocalization.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <typeinfo>

namespace {

Q_LOGGING_CATEGORY(lcCrash, "vl.core.crash")

constexpr int kMaxHandledCrashes = 10;
constexpr int kMaxStackFrames = 128;
constexpr int kPostTimeOutMs = 20000;
const char kReportPath[] = "/bugcollect/bugreport.php";
const QString kAtTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kSignalReportMagic = QStringLiteral("VLSIGNALREPORT 1");
const QString kSignalReportStack = QStringLiteral("STACK_TRACE");

// The report fields that describe the device and the application; kept with a signal's report.
const char *const kDeviceFields[]
    = { "PHONE_MODEL", "LANGUAGE", "PACKAGE_NAME", "PACKAGE_VERSION", "ANDROID_VERSION" };

static_assert(std::atomic<int>::is_always_lock_free, "the crash count is changed inside signal handlers");

std::atomic<bool> g_installed { false };
std::terminate_handler g_previousTerminate = nullptr;

// --- Preparation and the C++ path -----------------------------------------------------------

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString systemVersion()
{
    return QSysInfo::productVersion();
}

QVariantMap deviceFields()
{
    return { { QStringLiteral("PHONE_MODEL"), VLMachine::machineModel() },
        { QStringLiteral("LANGUAGE"), AppUtils::currentPreferredLanguage() },
        { QStringLiteral("PACKAGE_NAME"), AppUtils::appIdentifier() },
        { QStringLiteral("PACKAGE_VERSION"), AppUtils::currentVersion() },
        { QStringLiteral("ANDROID_VERSION"), systemVersion() } };
}

void prepareSignalReports()
{
    const QByteArray folder = QFile::encodeName(UncaughtExceptionHandler::exceptionFilePath());
    QByteArray header = kSignalReportMagic.toUtf8() + '\n';
    const QVariantMap fields = deviceFields();
    for (const char *key : kDeviceFields)
        header
            += QByteArray(key) + '=' + oneLine(fields.value(QLatin1String(key)).toString()).toUtf8() + '\n';
    SignalReportWriter::prepare(
        folder.constData(), size_t(folder.size()), header.constData(), size_t(header.size()));
    // Loads the unwinder now: its first use may allocate.
    void *frame[1];
    ::backtrace(frame, 1);
}

QString demangled(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return text;
}

UncaughtExceptionHandler::Exception describeCurrentException()
{
    UncaughtExceptionHandler::Exception exception;
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        exception.name = QStringLiteral("std::terminate");
        exception.reason = QStringLiteral("terminate called without an active exception");
        return exception;
    }
    try {
        std::rethrow_exception(current);
    } catch (const VLException &e) {
        exception.name = e.name();
        exception.reason = e.reason();
    } catch (const std::exception &e) {
        exception.name = demangled(typeid(e).name());
        exception.reason = QString::fromUtf8(e.what());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        exception.name = type ? demangled(type->name()) : QStringLiteral("unknown exception");
    }
    return exception;
}

[[noreturn]] void endWithPreviousTerminateHandler()
{
    const std::terminate_handler previous = g_previousTerminate;
    if (previous)
        previous();
    std::abort();
}

[[noreturn]] void terminateHandler()
{
    HandleException(describeCurrentException());
    // Ten crashes were handled already: this one is not reported.
    endWithPreviousTerminateHandler();
}

// The platform's text form of an array of texts.
QString arrayDescription(const QStringList &items)
{
    if (items.isEmpty())
        return QStringLiteral("(\n)");
    QStringList quoted;
    for (QString item : items) {
        item.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        item.replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted << QStringLiteral("    \"%1\"").arg(item);
    }
    return QStringLiteral("(\n%1\n)").arg(quoted.join(QStringLiteral(",\n")));
}

// A signal report of an earlier run as a report of eight fields; empty when it is unreadable.
QVariantMap reportFromSignalFile(const QString &path, UncaughtExceptionHandler &handler)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != kSignalReportMagic)
        return {};
    QVariantMap fields;
    QStringList frames;
    bool inStack = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (inStack) {
            if (!line.isEmpty())
                frames << line;
        } else if (line == kSignalReportStack) {
            inStack = true;
        } else {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                fields.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    bool signalOk = false, timeOk = false;
    const int signal = fields.value(QStringLiteral("SIGNAL")).toString().toInt(&signalOk);
    const qint64 time = fields.value(QStringLiteral("TIME")).toString().toLongLong(&timeOk);
    if (!signalOk || !timeOk)
        return {};

    UncaughtExceptionHandler::Exception exception;
    exception.name = UncaughtExceptionHandlerSignalExceptionName;
    exception.reason
        = VLStringWithFormat(VLLocalizedString(QStringLiteral("Signal %d was raised.")), { signal });
    exception.userInfo.insert(UncaughtExceptionHandlerSignalKey, signal);
    exception.userInfo.insert(UncaughtExceptionHandlerAddressesKey, frames);
    QVariantMap report = handler.exceptionInformationFromException(exception);
    // The facts of the run that crashed, not of this one.
    for (const char *key : kDeviceFields) {
        const QString name = QLatin1String(key);
        if (fields.contains(name))
            report.insert(name, fields.value(name));
    }
    report.insert(QStringLiteral("AT_TIME"),
        AppUtils::posixStringByDateWithFormat(QDateTime::fromMSecsSinceEpoch(time), kAtTimeFormat));
    return report;
}

} // namespace

const QString UncaughtExceptionHandlerAddressesKey = QStringLiteral("UncaughtExceptionHandlerAddressesKey");
const QString UncaughtExceptionHandlerSignalKey = QStringLiteral("UncaughtExceptionHandlerSignalKey");
const QString UncaughtExceptionHandlerSignalExceptionName
    = QStringLiteral("UncaughtExceptionHandlerSignalExceptionName");

std::atomic<int> UncaughtExceptionCount { 0 };

UncaughtExceptionHandler::UncaughtExceptionHandler() = default;

UncaughtExceptionHandler::~UncaughtExceptionHandler() = default;

QStringList UncaughtExceptionHandler::backtrace()
{
    void *frames[kMaxStackFrames];
    const int count = ::backtrace(frames, kMaxStackFrames);
    QStringList symbols;
    char **texts = backtrace_symbols(frames, count);
    if (!texts)
        return symbols;
    for (int i = 0; i < count && texts[i]; ++i)
        symbols << QString::fromLocal8Bit(texts[i]);
    std::free(texts);
    return symbols;
}

void UncaughtExceptionHandler::handleException(const Exception &exception)
{
    // Made first: it gives a thread that never ran an event loop the means to run one.
    QEventLoop loop;
    validateAndSaveCriticalApplicationData();
    sendExceptionBackground(exceptionInformationFromException(exception), false);
    // The post (and a dialog) progress in this loop; the post ends within its 20 s bound.
    while (m_displayingMessage || m_sendingRequest)
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

    // What the program accepted before the crash reaches the disk before the process ends.
    VLFileWriter::flushAtExit();
    UninstallUncaughtExceptionHandler();
    if (exception.name == UncaughtExceptionHandlerSignalExceptionName) {
        ::raise(exception.userInfo.value(UncaughtExceptionHandlerSignalKey).toInt());
        std::abort();
    }
    endWithPreviousTerminateHandler();
}

QVariantMap UncaughtExceptionHandler::exceptionInformationFromException(const Exception &exception) const
{
    const QString trace
        = VLStringWithFormat(QStringLiteral("Exception Name: %@\nException Reason: %@\nStack trace:\n%@"),
            { exception.name, exception.reason,
                arrayDescription(
                    exception.userInfo.value(UncaughtExceptionHandlerAddressesKey).toStringList()) });
    QVariantMap report = deviceFields();
    report.insert(QStringLiteral("OS"), 2);
    report.insert(QStringLiteral("AT_TIME"),
        AppUtils::posixStringByDateWithFormat(QDateTime::currentDateTime(), kAtTimeFormat));
    report.insert(QStringLiteral("STACK_TRACE"), trace);
    return report;
}

void UncaughtExceptionHandler::sendExceptionBackground(const QVariantMap &report, bool background)
{
    post(report, background, {});
}

void UncaughtExceptionHandler::post(const QVariantMap &report, bool background, std::function<void()> done)
{
    if (!background)
        m_sendingRequest = true;
    const auto finish = [self = shared_from_this(), report, background, done](bool failed) {
        if (failed && !saveException(report))
            qCWarning(lcCrash) << "could not keep a crash report in" << exceptionFilePath();
        if (!background)
            self->m_sendingRequest = false;
        if (done)
            done();
    };

    const QString host = VLServiceSettings::stringValue(QStringLiteral("crashReportHost")).trimmed();
    // Without a service (or without an application object to run the network stack) the post
    // fails as a network error would.
    if (host.isEmpty() || !QCoreApplication::instance()) {
        finish(true);
        return;
    }
    // Sent like every request to the maker's services (https, a bounded answer), never with the
    // browser's cookies; a report carries no keys, so a collection service on this machine may
    // speak plain http. A crash may come on any thread and at any time:
    // off the main thread the request has a network manager of that thread, and once the
    // application winds down and the main thread's manager has gone, a request there fails at
    // once, so the report is kept for the next start.
    auto *request = new VLServiceRequest(
        host, QLatin1String(kReportPath), VLNetworkManager::formBody(report), kPostTimeOutMs);
    request->policy().plainHttpToLoopback = true;
    request->setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    // The whole post is bounded, not only its silences.
    QTimer::singleShot(kPostTimeOutMs, request, [request] { request->cancel(); });
    request->setFinished([finish](const VLServiceReply &reply) {
        // A report the service did not accept is kept like one that never arrived.
        finish(
            reply.outcome != VLServiceReply::Outcome::Answered || reply.status < 200 || reply.status >= 300);
    });
    request->start();
}

QString UncaughtExceptionHandler::exceptionFilePath()
{
    const QString path = QDir(AppUtils::VLFilesPath()).filePath(QStringLiteral("exceptions"));
    return VLAppHome::ensurePrivateFolder(path);
}

bool UncaughtExceptionHandler::saveException(const QVariantMap &report)
{
    const QDir folder(exceptionFilePath());
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    double ms = double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1000.0;
    QString path;
    do {
        path = folder.filePath(QString::number(ms, 'f', 3) + QStringLiteral(".exception"));
        ms += 0.001;
    } while (QFile::exists(path));
    return VLPropertyList::write(report, path);
}

void UncaughtExceptionHandler::validateAndSaveCriticalApplicationData()
{ }

void UncaughtExceptionHandler::sendExceptions()
{
    const QDir folder(exceptionFilePath());
    const QStringList files = folder.entryList({ QStringLiteral("*.exception") }, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString path = folder.filePath(name);
        const QVariantMap report = VLPropertyList::read(path).toMap();
        if (!report.isEmpty())
            sendExceptionBackground(report, true);
        QFile::remove(path);
    }
}

void UncaughtExceptionHandler::sendKeptSignalReports()
{
    const QDir folder(exceptionFilePath());
    const QStringList files = folder.entryList({ QStringLiteral("*.signal") }, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const QString path = folder.filePath(name);
        auto handler = std::make_shared<UncaughtExceptionHandler>();
        const QVariantMap report = reportFromSignalFile(path, *handler);
        if (report.isEmpty()) {
            qCWarning(lcCrash) << "dropped an unreadable crash report" << name;
            QFile::remove(path);
            continue;
        }
        // The file goes only once the report was sent or kept as an ".exception" file.
        handler->post(report, true, [path] { QFile::remove(path); });
    }
}

void UncaughtExceptionHandler::showExceptionInformation(const Exception &exception)
{
    m_displayingMessage = true;
    const QString trace
        = arrayDescription(exception.userInfo.value(UncaughtExceptionHandlerAddressesKey).toStringList());
    auto *box = new QMessageBox(QMessageBox::NoIcon, VLLocalizedString(QStringLiteral("Exception Raised")),
        VLStringWithFormat(
            VLLocalizedString(QStringLiteral(
                "You can try to continue but the application maybe unstable.\ndetail information:\n%@\n%@")),
            { exception.reason, trace }));
    QPushButton *quit
        = box->addButton(VLLocalizedString(QStringLiteral("Force Quick")), QMessageBox::RejectRole);
    box->addButton(VLLocalizedString(QStringLiteral("Continue")), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<UncaughtExceptionHandler> weakSelf = weak_from_this();
    QObject::connect(box, &QMessageBox::buttonClicked, box, [weakSelf, quit](QAbstractButton *button) {
        if (const auto self = weakSelf.lock())
            self->alertViewClickedButtonAtIndex(button == quit ? 0 : 1);
    });
    box->open();
}

void UncaughtExceptionHandler::alertViewClickedButtonAtIndex(int index)
{
    if (index == 0)
        m_displayingMessage = false;
}

void InstallUncaughtExceptionHandler()
{
    if (g_installed.exchange(true))
        return;
    prepareSignalReports();
    g_previousTerminate = std::set_terminate(terminateHandler);
    SignalReportWriter::setSignalActions(SignalHandler);
    UncaughtExceptionHandler::sendKeptSignalReports();
}

void UninstallUncaughtExceptionHandler()
{
    SignalReportWriter::restoreDefaultSignalActions();
    if (g_installed.exchange(false) && g_previousTerminate)
        std::set_terminate(g_previousTerminate);
}

void HandleException(const UncaughtExceptionHandler::Exception &exception)
{
    if (++UncaughtExceptionCount > kMaxHandledCrashes)
        return;
    UncaughtExceptionHandler::Exception withStack = exception;
    withStack.userInfo.insert(UncaughtExceptionHandlerAddressesKey, UncaughtExceptionHandler::backtrace());
    // Handled on the crashing thread: handing the crash to the main thread and waiting would
    // dead-lock when the main thread waits for this one.
    std::make_shared<UncaughtExceptionHandler>()->handleException(withStack);
}

void SignalHandler(int signal)
{
    const int count = ++UncaughtExceptionCount;
    if (count <= kMaxHandledCrashes)
        SignalReportWriter::writeReport(signal, count);
    // Always ends the process: returning from a fault would only run the faulting code again.
    SignalReportWriter::restoreDefaultSignalActions();
    ::raise(signal);
}
