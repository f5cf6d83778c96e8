// A 1 GiB file from a loopback origin in a process of its own (served from disk with sendfile),
// fetched once through the download manager (row, transfer, temporary file, move into place) and
// once with `curl -o` into the same folder. Reports both rates and their ratio.
//
//   bench_download [--size-mib N]
#include "core/Download/VLDownloadManager.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgramEnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// ---- the origin (child process) ----

void serveConnection(int client, const std::string &path)
{
    std::string head;
    char buffer[4096];
    // A head can arrive in several reads and its closing blank line can be split between two, so
    // the search covers everything gathered so far. End of input or an error before that line
    // drops the connection unanswered.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(client);
            return;
        }
        head.append(buffer, size_t(n));
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info { };
    ::fstat(fd, &info);
    off_t from = 0;
    const size_t range = head.find("Range: bytes=");
    // Skips the 13 characters of the header text; stoll stops at the dash, so "bytes=500-" gives
    // 500. Any end position is ignored and the answer runs to the end of the file.
    if (range != std::string::npos)
        from = off_t(std::stoll(head.substr(range + 13)));
    const off_t size = info.st_size;
    std::string answer = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    answer += "Content-Type: application/octet-stream\r\nETag: \"bench\"\r\nConnection: close\r\n";
    // Counts only the bytes still to come: for a 1000-byte file resumed at 200 the length is 800
    // and the range reads 200-999/1000.
    answer += "Content-Length: " + std::to_string(size - from) + "\r\n";
    if (from > 0)
        answer += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/"
            + std::to_string(size) + "\r\n";
    answer += "\r\n";
    if (::write(client, answer.data(), answer.size()) == ssize_t(answer.size())) {
        off_t offset = from;
        // sendfile moves offset on by what it sent, so a partial send continues where it stopped.
        while (offset < size)
            if (::sendfile(client, fd, &offset, size_t(size - offset)) <= 0)
                break;
    }
    ::close(fd);
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

int serve(const std::string &path)
{
    // Without this, a client that hangs up mid-transfer would end the whole origin process, not
    // just fail one send.
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one at bind and getsockname reads it back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0)
        return 1;
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    // Stdout is a pipe to the parent, hence block-buffered: unflushed, the port would stay here
    // while the parent waits for it.
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return 0;
        // std::thread copies the path, so the detached thread does not depend on the caller's
        // string.
        std::thread(serveConnection, client, path).detach();
    }
}

// ---- the measurements (parent) ----

QString g_url;
QString g_documents;
qint64 g_size = 0;
double g_managerRate = 0;
double g_curlRate = 0;

// MiB per second: 1 GiB in 2000 ms gives 512. A time of 0 ms gives 0 instead of a division by
// zero.
double rate(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0;
}

void BM_DownloadManager(benchmark::State &state)
{
    for (auto _ : state) {
        bool done = false;
        bool complete = false;
        // The address of done is the key for removal. The lambda refers to locals of this
        // iteration, so the observer has to be removed before they go out of scope, also on the
        // failure path.
        VLNotificationCenter::defaultCenter().addObserver(
            &done, VLDownloadedNotification, [&](const VLNotification &n) {
                if (!n.object.has_value())
                    return;
                const auto facts = n.objectAs<VLDownloadTransferFacts>();
                // A notice of an incomplete transfer ends the wait only when no transfer is
                // running any more.
                if (facts.complete || VLDownloadManager::sharedInstance()->runningTransferCount() == 0) {
                    complete = facts.complete;
                    done = true;
                }
            });
        QElapsedTimer clock;
        clock.start();
        VLDownloadManager::sharedInstance()->addDownloadTaskWithRequest(QNetworkRequest(QUrl(g_url)),
            QStringLiteral("application/octet-stream"), QString(), g_size, QStringLiteral("manager.bin"));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const qint64 ms = clock.elapsed();
        VLNotificationCenter::defaultCenter().removeObserver(&done);
        if (!complete || QFileInfo(g_documents + "/manager.bin").size() != g_size) {
            state.SkipWithError("the manager did not fetch the whole file");
            return;
        }
        g_managerRate = rate(g_size, ms);
        state.counters["MB/s"] = g_managerRate;
    }
}

void BM_Curl(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Blocks until curl exits, so its start-up time counts too. A curl that cannot be started
        // gives a negative code and fails the check below.
        const int code
            = QProcess::execute(QStringLiteral("curl"), { "-s", "-o", g_documents + "/curl.bin", g_url });
        const qint64 ms = clock.elapsed();
        if (code != 0 || QFileInfo(g_documents + "/curl.bin").size() != g_size) {
            state.SkipWithError("curl did not fetch the whole file");
            return;
        }
        g_curlRate = rate(g_size, ms);
        state.counters["MB/s"] = g_curlRate;
    }
}

// Real time, because the work is done in other processes, whose CPU time this one's would leave
// out.
BENCHMARK(BM_Curl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadManager)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The child branches off here, before it would make a temporary folder or a Qt application of
    // its own.
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argv[2]);
    qint64 sizeMiB = 1024;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMiB = std::atoll(argv[i + 1]);

    QTemporaryDir home;
    qputenv("VL_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    g_documents = home.path() + "/Documents";
    QDir().mkpath(g_documents);

    // The served file, written once with varied bytes.
    const QString served = home.path() + "/served.bin";
    {
        QFile file(served);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        // The shifted term changes the 256-byte pattern every 512 bytes: index 0 gives 0, index
        // 512 gives 1.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 9));
        for (qint64 i = 0; i < sizeMiB; ++i) {
            block[0] = char(i);
            file.write(block);
        }
    }
    g_size = sizeMiB * 1024 * 1024;

    QProcess origin;
    origin.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--serve"), served });
    // The port line doubles as the sign that the origin is already listening.
    if (!origin.waitForReadyRead(10000))
        return 1;
    const int port = origin.readLine().trimmed().toInt();
    g_url = QStringLiteral("http://127.0.0.1:%1/file.bin").arg(port);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("curl %.1f MB/s, download manager %.1f MB/s, ratio %.2f\n", g_curlRate, g_managerRate,
        g_curlRate > 0 ? g_managerRate / g_curlRate : 0.0);
    VLSingleton::cleanup();
    // The origin accepts connections in an endless loop, so it has to be killed.
    origin.kill();
    origin.waitForFinished();
    return VLProgramEnd::end(0);
}
