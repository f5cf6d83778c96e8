// Transfers through the engine against the standalone file-sync fake (its own process, loopback,
// without its own checks of contents and segments, so its one thread does not set the pace),
// beside the programs a user would pick to move the same bytes. In one run:
//  - one large file up (put_file) and down (get_file), in MB/s, over several rounds that alternate
//    with two anchors on the fake's plain store: sha256sum then curl, and sha256sum while curl
//    sends (up: both at once; down: curl | tee | sha256sum). Each round has content of its own,
//    so nothing is skipped because an earlier round sent it; the medians are compared;
//  - many small files up and down, all calls issued at once, in files/s and processor time per
//    file, over rounds that alternate with: one curl sending them one after another (with
//    sha256sum), curl -Z with as many connections as the engine opens, an rsync daemon on
//    loopback, and the protocol's own floor: curl -Z making the engine's requests for each file
//    (up: segment, announce, revision; down: entry, content, segment) on as many connections;
//  - how long host calls (a listing) take while the engine hashes a large file.
// Processor time is ours: this process (the engine's threads and the host's calls); an anchor's:
// its finished commands (getrusage RUSAGE_CHILDREN). Neither counts the fake or the rsync daemon,
// which serve both sides alike. Every figure is printed with its anchor and ratio (above 1: the
// engine is faster, or spends less).
//
// Bounded: sizes and counts from the environment (VL_BENCH_LARGE_MIB, default 512, in
// VL_BENCH_LARGE_ROUNDS rounds, default 3; VL_BENCH_SMALL_FILES, default 2000 of 4 KiB, in
// VL_BENCH_SMALL_ROUNDS rounds, default 5; VL_BENCH_HASH_MIB, default 1024; the engine's number
// of connections VL_BENCH_CONNECTIONS, default 3), every wait ends after 300 s, files live in a
// temporary folder removed at the end, and the fake and the rsync daemon are killed at exit.
// VL_BENCH_SMALL_ONLY=1 runs only the small files against the serial anchor (the large file, the
// other anchors and the hashing are left out, and so are their rows); VL_BENCH_SMALL_ONLY=engine
// runs only the engine's small-file rounds, without any anchor, for a profiler.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vl_cs.h"

namespace {

using Clock = std::chrono::steady_clock;
const char *const kUser = "bench";
const char *const kApp = "disk";
pid_t g_fake = -1;
pid_t g_rsync = -1;
std::string g_dir;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds (user and system) of this process (RUSAGE_SELF) or of its waited-for children.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void stopChild(pid_t &child)
{
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        child = -1;
    }
}

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "bench_engine_transfers: %s\n", what.c_str());
    stopChild(g_fake);
    stopChild(g_rsync);
    if (!g_dir.empty())
        (void)!system(("rm -rf " + g_dir).c_str());
    exit(1);
}

uint64_t envNumber(const char *name, uint64_t fallback)
{
    const char *text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

// Starts the fake on a free port and returns its address.
std::string startFake()
{
    int out[2];
    if (pipe(out) != 0)
        fail("pipe");
    g_fake = fork();
    if (g_fake == 0) {
        // It ends with the benchmark however that ends: it would hold the measuring lock.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Its stored segments live in huge pages: first touches of small pages would set the pace.
        setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
        // The toolkit's own event loop: the glib one wakes itself through a descriptor whenever a
        // socket's write watch comes or goes, two system calls more per request on its one thread.
        setenv("QT_NO_GLIB", "1", 1);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(VL_BENCH_FAKE, VL_BENCH_FAKE, "--port", "0", "--quiet-log", "--no-content-check",
            "--no-segment-check", "--user", "bench:bench-key", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(out[0]);
    if (address.empty())
        fail("the fake printed no address");
    return address;
}

// Runs a shell command line (only our own paths and the fake's address go into it); its seconds.
double timeCommand(const std::string &command)
{
    const Clock::time_point start = Clock::now();
    if (system(command.c_str()) != 0)
        fail("failed: " + command);
    return secondsSince(start);
}

// Its standard output.
std::string commandOutput(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        fail("failed: " + command);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        fail("failed: " + command);
    return out;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port nobody listens on now (the rsync daemon takes it a moment later).
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        fail("no free port");
    close(fd);
    return ntohs(address.sin_port);
}

// An rsync daemon on loopback serving the module "store" (a folder of the run); its address.
std::string startRsync()
{
    const int port = freePort();
    const std::string store = g_dir + "/rsync-store", config = g_dir + "/rsyncd.conf";
    mkdir(store.c_str(), 0700);
    std::ofstream(config) << "use chroot = false\nuid = " << getuid() << "\ngid = " << getgid()
                          << "\nmax connections = 0\n[store]\npath = " << store << "\nread only = false\n";
    // Made before the fork: the child allocates nothing before exec (another thread may have held
    // the allocator's lock at the fork).
    const std::string portText = "--port=" + std::to_string(port), configText = "--config=" + config;
    g_rsync = fork();
    if (g_rsync == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("rsync", "rsync", "--daemon", "--no-detach", "--address=127.0.0.1", portText.c_str(),
            configText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::string address = "rsync://127.0.0.1:" + std::to_string(port) + "/store/";
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (system(("rsync " + address + " >/dev/null 2>&1").c_str()) == 0)
            return address;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fail("the rsync daemon did not answer (is rsync installed?)");
}

void writeFile(const std::string &path, uint64_t size, uint64_t seed)
{
    std::vector<unsigned char> block(
        size_t(std::min<uint64_t>(uint64_t(1) << 20, (size + 7) & ~uint64_t(7))));
    uint64_t x = 0x9E3779B97F4A7C15ULL ^ (seed * 0x100000001B3ULL);
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        fail("cannot write " + path);
    for (uint64_t written = 0; written < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(&block[i], &x, 8);
        }
        const size_t n = size_t(std::min<uint64_t>(block.size(), size - written));
        if (fwrite(block.data(), 1, n, file) != n)
            fail("cannot write " + path);
        written += n;
    }
    fclose(file);
}

std::string sha256(const std::string &bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string base64(const std::string &bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
        reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The host's calls of one phase: how many ended, and how many with a code other than 0. The host
// sleeps until the last one ends, so its own processor time is the calls', not a polling loop's.
std::mutex g_endedLock;
std::condition_variable g_endedChanged;
int g_ended = 0;
int g_failed = 0;
int g_expected = 0;

void onReturn(const char *, const char *, const char *path, int code, void *, unsigned char *, unsigned long)
{
    if (code != 0)
        fprintf(stderr, "%s ended with %d\n", path, code);
    std::lock_guard<std::mutex> lock(g_endedLock);
    g_failed += code != 0;
    if (++g_ended >= g_expected)
        g_endedChanged.notify_all();
}

void expectCalls(int calls)
{
    std::lock_guard<std::mutex> lock(g_endedLock);
    g_ended = g_failed = 0;
    g_expected = calls;
}

void waitForCalls()
{
    std::unique_lock<std::mutex> lock(g_endedLock);
    if (!g_endedChanged.wait_for(lock, std::chrono::seconds(300), [] { return g_ended >= g_expected; }))
        fail("calls did not end within 300 s");
    if (g_failed)
        fail("some calls failed");
}

// Issues one call per path (call(i) returns the immediate code) and waits until all have ended.
template <typename Call> double timeCalls(int count, Call call)
{
    expectCalls(count);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (call(i) != 0)
            fail("a call was refused");
    waitForCalls();
    return secondsSince(start);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void row(const char *what, double ours, const char *anchor, double theirs, const char *unit)
{
    printf("%-26s ours %9.1f %-7s %-24s %9.1f %-7s ratio %.2f\n", what, ours, unit, anchor, theirs, unit,
        ours / theirs);
}

// One side's figures of several rounds: a rate per round and, for the small files, microseconds of
// processor time per file.
struct Series {
    std::vector<double> rate, cpu;
};

// The rate of count items over a child command, and its children's processor time per item.
void timeChild(Series &series, double count, const std::string &command)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    series.rate.push_back(count / timeCommand(command));
    series.cpu.push_back((cpuSeconds(RUSAGE_CHILDREN) - before) * 1e6 / count);
}

// Milliseconds a listing takes, sampled count times 10 ms apart.
std::vector<double> listingLatencies(int count)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        _vl_cs_file_entry *entries = nullptr;
        int n = 0;
        const Clock::time_point start = Clock::now();
        if (vl_cs_app_ls(kUser, kApp, false, &entries, &n) != 0)
            fail("listing failed");
        ms.push_back(secondsSince(start) * 1000);
        if (entries)
            vl_cs_release_buffer(kUser, kApp, entries);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ms;
}

// A string in a curl configuration file.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// The fake's session token for the bench user, asked for as the engine asks.
std::string fetchToken(const std::string &address)
{
    const std::string body = "{\"auth_app\":\"bench\",\"auth_device\":\"bench\",\"auth_key\":\"bench-key\","
                             "\"des\":\"bench\",\"device\":\"bench\",\"plat\":\"bench\",\"user\":\"bench\","
                             "\"version\":\"100\"}";
    const std::string answer
        = commandOutput("curl -sS -f -H 'Expect:' --data-raw '" + body + "' " + address + "/filesync/tok");
    const size_t at = answer.find("\"tk\":\"");
    const size_t end = at == std::string::npos ? at : answer.find('"', at + 6);
    if (end == std::string::npos)
        fail("no token in " + answer);
    return answer.substr(at + 6, end - at - 6);
}

// The protocol's floor for small files: curl -Z making the engine's requests for each file over
// as many connections. The requests go by step (every file's first request, then every file's
// second, ...), so a file's requests keep their order while curl keeps its connections busy.
class RequestFloor {
public:
    RequestFloor(std::string address, std::string token, int connections)
        : m_service(std::move(address) + "/filesync")
        , m_header("X-Vorlane-FileSync-Token: " + std::move(token))
        , m_connections(connections)
    { }

    // The upload of sources to paths (inner paths) as the engine sends new small content: the
    // segment, the announce that finds it whole, the revision. The download into targets comes
    // from downCommand.
    void prepare(const std::vector<std::string> &sources, const std::vector<std::string> &paths,
        const std::vector<std::string> &targets, const std::string &folder)
    {
        std::string segments, announces, revisions, metas;
        m_digests.clear();
        for (size_t i = 0; i < sources.size(); ++i) {
            const std::string content = readAll(sources[i]), digest = sha256(content), name = hex(digest);
            const std::string size = std::to_string(content.size());
            m_digests.push_back(name);
            const std::string announce = "{\"hash\":\"" + base64(sha256(digest)) + "\",\"hashs\":\""
                + base64(digest) + "\",\"size\":\"" + size + "\"}\n";
            const std::string revision = "{\"fh\":\"" + base64(digest)
                + "\",\"ft\":\"0\",\"mt\":\"1700000000\",\"op\":\"0\",\"p_rev\":\"0\",\"sig\":\""
                + base64(sha256(content + "sig")) + "\",\"size\":\"" + size + "\"}\n";
            request(segments, m_service + "/seg/" + name, "data-binary = " + quoted("@" + sources[i]));
            request(announces, m_service + "/meta/" + name, "data-raw = " + quoted(announce));
            request(
                revisions, m_service + "/rev/" + paths[i] + "?app=" + kApp, "data-raw = " + quoted(revision));
            request(metas, m_service + "/meta/" + name + "?app=" + kApp, std::string(), targets[i] + ".meta");
        }
        m_up = folder + "/floor-up.curl";
        std::ofstream(m_up) << segments << "next\n" << announces << "next\n" << revisions;
        m_meta = folder + "/floor-meta.curl";
        std::ofstream(m_meta) << metas;
        m_down = folder + "/floor-down.curl";
        m_paths = paths;
        m_targets = targets;
    }

    std::string upCommand() const { return command(m_up); }

    // Reads the segment signatures of the uploaded contents (untimed), then gives the command of
    // the download as the engine makes it: the entry, the content's segments, the segment.
    std::string downCommand() const
    {
        timeCommand(command(m_meta));
        std::string entries, contents, segments;
        for (size_t i = 0; i < m_targets.size(); ++i) {
            const std::string answer = readAll(m_targets[i] + ".meta");
            unlink((m_targets[i] + ".meta").c_str());
            const size_t at = answer.find("\"sig\":\"");
            const size_t end = at == std::string::npos ? at : answer.find('"', at + 7);
            if (end == std::string::npos)
                fail("no segment signature in " + answer);
            request(entries, m_service + "/in/meta/" + m_paths[i] + "?app=" + kApp, std::string());
            request(contents, m_service + "/meta/" + m_digests[i] + "?app=" + kApp, std::string());
            request(segments,
                m_service + "/seg/" + m_digests[i] + "?sig=" + answer.substr(at + 7, end - at - 7),
                std::string(), m_targets[i]);
        }
        std::ofstream(m_down) << entries << "next\n" << contents << "next\n" << segments;
        return command(m_down);
    }

private:
    // One request of a configuration (config, after the requests before it).
    void request(std::string &config, const std::string &url, const std::string &body,
        const std::string &output = "/dev/null") const
    {
        config += (config.empty() ? "url = " : "next\nurl = ") + quoted(url)
            + "\nheader = " + quoted(m_header) + "\nheader = \"Expect:\"\nfail\n"
            + (body.empty() ? std::string() : body + "\n") + "output = " + quoted(output) + "\n";
    }

    std::string command(const std::string &config) const
    {
        return "curl -sS --no-progress-meter -Z --parallel-max " + std::to_string(m_connections) + " -K "
            + config;
    }

    std::string m_service, m_header;
    int m_connections;
    std::vector<std::string> m_paths, m_targets, m_digests;
    std::string m_up, m_meta, m_down;
};

} // namespace

int main()
{
    const uint64_t largeMib = envNumber("VL_BENCH_LARGE_MIB", 512);
    const int largeRounds = std::max(1, int(envNumber("VL_BENCH_LARGE_ROUNDS", 3)));
    const int smallFiles = int(envNumber("VL_BENCH_SMALL_FILES", 2000));
    const int smallRounds = std::max(1, int(envNumber("VL_BENCH_SMALL_ROUNDS", 5)));
    const uint64_t smallSize = 4096;
    const uint64_t hashMib = envNumber("VL_BENCH_HASH_MIB", 1024);
    const char *smallOnlyText = getenv("VL_BENCH_SMALL_ONLY");
    const std::string smallOnly = smallOnlyText ? smallOnlyText : "";
    const bool everything = smallOnly.empty() || smallOnly == "0";
    const bool serialAnchor = everything || smallOnly != "engine";
    // The engine moves three files of each direction at a time, one connection each.
    const int connections = std::max(1, int(envNumber("VL_BENCH_CONNECTIONS", 3)));
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl-bench-transfers-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        fail("mkdtemp");
    g_dir = pattern;
    for (const char *folder :
        { "/small", "/down", "/curl", "/curlz", "/floor", "/floor-down", "/rsync-down" })
        mkdir((g_dir + folder).c_str(), 0700);

    const std::string address = startFake();
    const std::string plain = address + "/plain/";
    const std::string rsync = startRsync();
    if (vl_cs_start(address.c_str()) != 0)
        fail("vl_cs_start");
    const std::string work = g_dir + "/work", root = g_dir + "/root";
    if (vl_cs_user_login(kUser, "{\"app\":\"bench\",\"device\":\"bench\",\"key\":\"bench-key\"}", kUser,
            kUser, 5, work.c_str(), nullptr, nullptr)
        != 0)
        fail("login");
    SAppAtrribute attribute = { root.c_str(), true, false, VL_CS_NOTIFY_PATCH, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    if (vl_cs_app_init(kUser, kApp, &attribute) != 0)
        fail("app init");
    RequestFloor floor(address, fetchToken(address), connections);

    printf("large file %llu MiB in %d rounds, %d small files of %llu bytes in %d rounds over %d connections, "
           "hashing %llu MiB while listing\n",
        (unsigned long long)largeMib, largeRounds, smallFiles, (unsigned long long)smallSize, smallRounds,
        connections, (unsigned long long)hashMib);
    fflush(stdout);

    // One large file per round, with content of its own.
    const double mb = double(largeMib) * 1.048576;
    Series largeUpOurs, largeDownOurs, largeUpSerial, largeDownSerial, largeUpAtOnce, largeDownAtOnce;
    const std::string large = g_dir + "/large.bin", largeDown = g_dir + "/down/large.bin",
                      curlOut = g_dir + "/curl/large.bin";
    for (int round = 0; everything && round < largeRounds; ++round) {
        writeFile(large, largeMib << 20, uint64_t(round) + 1);
        const std::string name = "large" + std::to_string(round) + ".bin", url = plain + name;
        largeUpOurs.rate.push_back(mb / timeCalls(1, [&](int) {
            return vl_cs_app_put_file_nonblock(
                kUser, kApp, name.c_str(), 1, large.c_str(), onReturn, nullptr, nullptr, nullptr, true);
        }));
        timeChild(largeUpSerial, mb,
            "sha256sum " + large + " >/dev/null && curl -sS -f -H 'Expect:' -T " + large + " " + url
                + " >/dev/null");
        timeChild(largeUpAtOnce, mb,
            "sha256sum " + large + " >/dev/null & h=$!; curl -sS -f -H 'Expect:' -T " + large + " " + url
                + " >/dev/null && wait $h");
        largeDownOurs.rate.push_back(mb / timeCalls(1, [&](int) {
            return vl_cs_app_get_file_nonblock(
                kUser, kApp, name.c_str(), largeDown.c_str(), onReturn, nullptr, nullptr, nullptr, true);
        }));
        if (system(("cmp -s " + large + " " + largeDown).c_str()) != 0)
            fail("the downloaded large file differs");
        unlink(largeDown.c_str());
        timeChild(largeDownSerial, mb,
            "curl -sS -f -o " + curlOut + " " + url + " && sha256sum " + curlOut + " >/dev/null");
        unlink(curlOut.c_str());
        timeChild(largeDownAtOnce, mb,
            "bash -o pipefail -c 'curl -sS -f " + url + " | tee " + curlOut + " | sha256sum >/dev/null'");
        if (system(("cmp -s " + large + " " + curlOut).c_str()) != 0)
            fail("curl's download of the large file differs");
        unlink(curlOut.c_str());
    }
    const auto rounds = [](const char *what, const Series &ours, const Series &a, const Series &b) {
        printf("%s, each round (ours / sha256sum then curl / both at once, MB/s):", what);
        for (size_t round = 0; round < ours.rate.size(); ++round)
            printf(" %.0f/%.0f/%.0f;", ours.rate[round], a.rate[round], b.rate[round]);
        printf("\n");
    };
    if (everything) {
        rounds("large file up", largeUpOurs, largeUpSerial, largeUpAtOnce);
        rounds("large file down", largeDownOurs, largeDownSerial, largeDownAtOnce);
        row("large up (median)", median(largeUpOurs.rate), "sha256sum, curl -T", median(largeUpSerial.rate),
            "MB/s");
        row("large up (median)", median(largeUpOurs.rate), "sha256sum & curl -T", median(largeUpAtOnce.rate),
            "MB/s");
        row("large down (median)", median(largeDownOurs.rate), "curl, sha256sum",
            median(largeDownSerial.rate), "MB/s");
        row("large down (median)", median(largeDownOurs.rate), "curl | tee | sha256sum",
            median(largeDownAtOnce.rate), "MB/s");
    }
    fflush(stdout);

    // Many small files, in several rounds that alternate with the anchors (the loopback's pace
    // drifts between runs): each round has files of its own content, so nothing is sent again
    // because an earlier round sent it. The medians of the rounds are compared.
    Series upOurs, downOurs, upSerial, downSerial, upParallel, downParallel, upRsync, downRsync, upFloor,
        downFloor;
    const std::string parallel
        = "curl -sS -f --no-progress-meter -H 'Expect:' -Z --parallel-max " + std::to_string(connections);
    for (int round = 0; round < smallRounds; ++round) {
        const std::string tag = "r" + std::to_string(round);
        for (const char *folder : { "/small/", "/down/", "/curl/", "/curlz/", "/floor/", "/floor-down/" })
            mkdir((g_dir + folder + tag).c_str(), 0700);
        std::vector<std::string> names, sources, targets, floorSources, floorPaths, floorTargets;
        std::string upConfig, downConfig, downParallelConfig, sourceList, targetList;
        for (int i = 0; i < smallFiles; ++i) {
            const std::string file = tag + "/" + std::to_string(i) + ".bin",
                              plainName = tag + "-" + std::to_string(i);
            names.push_back("small/" + file);
            sources.push_back(g_dir + "/small/" + file);
            targets.push_back(g_dir + "/down/" + file);
            writeFile(sources.back(), smallSize, uint64_t(round) * 1000003 + uint64_t(i) + 100);
            floorPaths.push_back("floor/" + file);
            floorSources.push_back(g_dir + "/floor/" + file);
            floorTargets.push_back(g_dir + "/floor-down/" + file);
            writeFile(floorSources.back(), smallSize, uint64_t(round) * 1000003 + uint64_t(i) + 500000100);
            upConfig
                += "upload-file = " + quoted(sources.back()) + "\nurl = " + quoted(plain + plainName) + "\n";
            downConfig += "url = " + quoted(plain + plainName)
                + "\noutput = " + quoted(g_dir + "/curl/" + file) + "\n";
            downParallelConfig += "url = " + quoted(plain + plainName)
                + "\noutput = " + quoted(g_dir + "/curlz/" + file) + "\n";
            sourceList += sources.back() + "\n";
            targetList += g_dir + "/curl/" + file + "\n";
        }
        std::ofstream(g_dir + "/up.curl") << upConfig;
        std::ofstream(g_dir + "/down.curl") << downConfig;
        std::ofstream(g_dir + "/downz.curl") << downParallelConfig;
        std::ofstream(g_dir + "/sources.txt") << sourceList;
        std::ofstream(g_dir + "/targets.txt") << targetList;
        if (everything)
            floor.prepare(floorSources, floorPaths, floorTargets, g_dir);

        double before = cpuSeconds(RUSAGE_SELF);
        upOurs.rate.push_back(smallFiles / timeCalls(smallFiles, [&](int i) {
            return vl_cs_app_put_file_nonblock(kUser, kApp, names[i].c_str(), 1, sources[i].c_str(), onReturn,
                nullptr, nullptr, nullptr, true);
        }));
        upOurs.cpu.push_back((cpuSeconds(RUSAGE_SELF) - before) * 1e6 / smallFiles);
        if (serialAnchor)
            timeChild(upSerial, smallFiles,
                "xargs -d '\\n' sha256sum <" + g_dir
                    + "/sources.txt >/dev/null && curl -sS -f -H 'Expect:' -K " + g_dir
                    + "/up.curl >/dev/null");
        if (everything) {
            timeChild(upParallel, smallFiles, parallel + " -K " + g_dir + "/up.curl >/dev/null");
            timeChild(upRsync, smallFiles, "rsync -a " + g_dir + "/small/" + tag + "/ " + rsync + tag + "/");
            timeChild(upFloor, smallFiles, floor.upCommand());
        }

        before = cpuSeconds(RUSAGE_SELF);
        downOurs.rate.push_back(smallFiles / timeCalls(smallFiles, [&](int i) {
            return vl_cs_app_get_file_nonblock(
                kUser, kApp, names[i].c_str(), targets[i].c_str(), onReturn, nullptr, nullptr, nullptr, true);
        }));
        downOurs.cpu.push_back((cpuSeconds(RUSAGE_SELF) - before) * 1e6 / smallFiles);
        if (serialAnchor)
            timeChild(downSerial, smallFiles,
                "curl -sS -f -K " + g_dir + "/down.curl && xargs -d '\\n' sha256sum <" + g_dir
                    + "/targets.txt >/dev/null");
        if (everything) {
            timeChild(downParallel, smallFiles, parallel + " -K " + g_dir + "/downz.curl");
            timeChild(
                downRsync, smallFiles, "rsync -a " + rsync + tag + "/ " + g_dir + "/rsync-down/" + tag + "/");
            const std::string floorDown = floor.downCommand();
            timeChild(downFloor, smallFiles, floorDown);
        }
        if (system(("cmp -s " + sources[smallFiles - 1] + " " + targets[smallFiles - 1]).c_str()) != 0
            || (everything
                && system(("cmp -s " + floorSources[smallFiles - 1] + " " + floorTargets[smallFiles - 1])
                              .c_str())
                    != 0))
            fail("a small file came down different");
    }
    const auto smallRow = [&](const char *what, const Series &ours, const char *anchor,
                              const Series &theirs) {
        if (theirs.cpu.empty())
            return;
        row(what, median(ours.rate), anchor, median(theirs.rate), "files/s");
        printf("%-26s ours %9.0f us      %-24s %9.0f us      ratio %.2f (above 1: the engine spends less)\n",
            "  processor time per file", median(ours.cpu), anchor, median(theirs.cpu),
            median(theirs.cpu) / median(ours.cpu));
    };
    // Each round's rates in the order of the series, "-" for an anchor left out.
    const auto eachRound = [&](std::initializer_list<const Series *> series) {
        for (size_t round = 0; round < size_t(smallRounds); ++round) {
            const char *separator = " ";
            for (const Series *one : series) {
                if (round < one->rate.size())
                    printf("%s%.0f", separator, one->rate[round]);
                else
                    printf("%s-", separator);
                separator = "/";
            }
            printf(";");
        }
        printf("\n");
    };
    printf("small files up, each round (ours / serial curl / curl -Z / rsync / request floor, files/s):");
    eachRound({ &upOurs, &upSerial, &upParallel, &upRsync, &upFloor });
    printf("small files down, each round (same order):");
    eachRound({ &downOurs, &downSerial, &downParallel, &downRsync, &downFloor });
    const std::string parallelName = "curl -Z, " + std::to_string(connections) + " connections";
    const std::string floorName = "3 requests/file, " + std::to_string(connections) + " conn.";
    smallRow("small up (median)", upOurs, "sha256sum, serial curl", upSerial);
    smallRow("small up (median)", upOurs, parallelName.c_str(), upParallel);
    smallRow("small up (median)", upOurs, "rsync daemon", upRsync);
    smallRow("small up (median)", upOurs, floorName.c_str(), upFloor);
    smallRow("small down (median)", downOurs, "serial curl, sha256sum", downSerial);
    smallRow("small down (median)", downOurs, parallelName.c_str(), downParallel);
    smallRow("small down (median)", downOurs, "rsync daemon", downRsync);
    smallRow("small down (median)", downOurs, floorName.c_str(), downFloor);
    fflush(stdout);

    // Host calls while a large file is hashed.
    if (!everything) {
        vl_cs_stop();
        stopChild(g_fake);
        stopChild(g_rsync);
        system(("rm -rf " + g_dir).c_str());
        return 0;
    }
    const std::vector<double> idle = listingLatencies(50);
    const std::string hashed = g_dir + "/hashed.bin";
    writeFile(hashed, hashMib << 20, 2);
    expectCalls(1);
    if (vl_cs_app_put_file_nonblock(
            kUser, kApp, "hashed.bin", 1, hashed.c_str(), onReturn, nullptr, nullptr, nullptr, true)
        != 0)
        fail("put of the hashed file refused");
    const std::vector<double> busy = listingLatencies(50);
    // Cancelled (or done): it ends either way, with a code that is not a failure of the bench.
    vl_cs_app_cancel_task(kUser, kApp, "hashed.bin", 1);
    {
        std::unique_lock<std::mutex> lock(g_endedLock);
        g_endedChanged.wait_for(lock, std::chrono::seconds(300), [] { return g_ended >= 1; });
    }
    printf("%-26s median %.3f ms, max %.3f ms (idle: median %.3f ms, max %.3f ms)\n", "listing while hashing",
        median(busy), *std::max_element(busy.begin(), busy.end()), median(idle),
        *std::max_element(idle.begin(), idle.end()));

    vl_cs_stop();
    stopChild(g_fake);
    stopChild(g_rsync);
    system(("rm -rf " + g_dir).c_str());
    return 0;
}
