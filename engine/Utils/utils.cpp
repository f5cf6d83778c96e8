/*
 * Checks and joins paths, converts numbers and texts, hashes, and wraps the file system calls. A
 * host path becomes an inner path in change_path_to_inner, whose strict mode ends in
 * inner_path_allowed; join_root_path puts an inner path below a local root after its own test for
 * dot components. Bulk removal starts from the descriptor that open_private_dir has vetted and
 * walks on relative to it. The helpers that create or move files first make the parent folders
 * through wchar_mkdirs when asked to.
 */
#include "Utils/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileSystem/CFileOps.h"
#include "Utils/GlobalLogger.h"

const char *INVALID_PATH_CAHRACTER = ":*?\"<>|";
const char *const kPartialFolder = ".cs";

namespace {

const uint64_t kHash64Level = 0xB814F4AD1EABEE1DULL;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Splits on "/" and reports whether any component is "." or "..", and whether any is non-empty.
void inspectComponents(const std::string &path, bool &hasDotComponent, bool &namesSomething)
{
    hasDotComponent = false;
    namesSomething = false;
    size_t start = 0;
    // With <= the empty part after a trailing "/" is looked at too: "a/" has the parts "a" and "".
    // The last round sets start to size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..")
            hasDotComponent = true;
        else if (!part.empty())
            namesSomething = true;
        start = end + 1;
    }
}

bool hasControlCharacter(const std::string &path)
{
    // Read as unsigned: where char is signed, the bytes of a UTF-8 sequence (0x80 and up) would be
    // negative and count as below 0x20.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// clang-format off
inline void mix64(uint64_t &a, uint64_t &b, uint64_t &c)
{
    // The order of the steps and the shift counts determine the hash. Changing one of them gives
    // other values for the same input, and so other names for whatever is named by hash64.
    // Overflow is intended: unsigned arithmetic wraps.
    a -= b; a -= c; a ^= (c >> 43);
    b -= c; b -= a; b ^= (a << 9);
    c -= a; c -= b; c ^= (b >> 8);
    a -= b; a -= c; a ^= (c >> 38);
    b -= c; b -= a; b ^= (a << 23);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 35);
    b -= c; b -= a; b ^= (a << 49);
    c -= a; c -= b; c ^= (b >> 11);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 18);
    c -= a; c -= b; c ^= (b >> 22);
}
// clang-format on

} // namespace

int64_t getNowTime64()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The cast comes before the multiplication because 1700000000 * 1000 would overflow where
    // time_t has 32 bits. 5 s and 250000000 ns give 5250.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t getMonotonicTime64()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t threadCpuMicros()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The difference wraps, and its sign as a 32-bit number gives the order: for a = 0xFFFFFFF0 and b
// = 0x10 it is 0xFFFFFFE0, that is -32, so a is the earlier one although its number is larger.
// This holds while the two times are less than 2^31 apart.
bool before(uint32_t a, uint32_t b)
{
    return int32_t(a - b) < 0;
}

char getDirSeparator()
{
    return '/';
}

// Both kinds of separator count, so a host path not yet turned to "/" is split as well. A path
// that ends in a separator gives an empty name.
std::string get_filename(const std::string &path)
{
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string get_filepath(const std::string &path)
{
    size_t pos = path.find_last_of("/\\");
    if (pos == std::string::npos)
        return std::string();
    // Drops the whole run of separators before the name: "a//b" gives "a". For "/b" nothing
    // remains, the same result as for a name without a folder.
    while (pos > 0 && isSeparator(path[pos - 1]))
        --pos;
    return path.substr(0, pos);
}

std::string get_relativepath(const std::string &root, const std::string &path)
{
    if (path.find(root) == std::string::npos)
        return std::string();
    std::string rest = path.size() > root.size() ? path.substr(root.size()) : std::string();
    if (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    return rest;
}

std::string get_fullpath(const std::string &dir, const std::string &name)
{
    if (dir.size() > 1 && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// The "/" at the end of dir is dropped first, so that the character after the common part decides:
// "/a/bc" is not below "/a/b", but "/a/b/c" is. The folder itself counts as inside.
bool subdirectory(const std::string &dir, const std::string &path)
{
    std::string base = dir;
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    if (path.compare(0, base.size(), base) != 0)
        return false;
    // path is at least as long as base once the comparison has succeeded, so the index is in
    // range.
    return path.size() == base.size() || path[base.size()] == '/';
}

namespace {

// Length of the UTF-8 sequence at text[i], 0 when it is not a well-formed one (overlong forms,
// surrogates and values past U+10FFFF are not).
size_t utf8SequenceAt(const std::string &text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    size_t length;
    uint32_t value;
    // 0xc0 and 0xc1 could only begin overlong forms, and bytes from 0xf5 on only values past
    // U+10FFFF, so they end in the refusal below, as does a continuation byte without a lead byte.
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        value = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        value = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    // Without this test a sequence cut off at the end of the text would make the loop read past
    // it. i is below the size, so the subtraction cannot wrap.
    if (text.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        // Each continuation byte has the form 10xxxxxx and adds six bits: 0xe2 0x82 0xac builds up
        // 0x2, 0x82 and at last 0x20ac.
        if ((next & 0xc0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3f);
    }
    // Indexed by the sequence length: the smallest value that needs that many bytes. 0xe0 0x80
    // 0x80 yields 0, which is below 0x800, and so is refused as overlong.
    static constexpr uint32_t kLeast[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < kLeast[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

} // namespace

bool valid_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool inner_path_allowed(const std::string &path)
{
    if (path.empty() || path.size() > kMaxInnerPathBytes || hasControlCharacter(path))
        return false;
    if (path.find_first_of(INVALID_PATH_CAHRACTER) != std::string::npos
        || path.find('\\') != std::string::npos)
        return false;
    if (!valid_utf8(path))
        return false;
    // Skipping the leading "/" makes "/.cs/x" meet the same test as ".cs/x". Only a first
    // component equal to the folder name is refused: ".csv" and "a/.cs" pass.
    size_t start = path[0] == '/' ? 1 : 0;
    bool first = true;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > kMaxPathComponentBytes)
            return false;
        // The engine's own folder of partial downloads: no path of the app may reach into it.
        if (first && path.compare(start, end - start, kPartialFolder) == 0)
            return false;
        first = false;
        start = end + 1;
    }
    return true;
}

// Works on path in place. After a refusal path may already have lost its leading "/" or had its
// separators turned, so a caller must not go on using it.
bool change_path_to_inner(std::string &path, bool strict)
{
    if (strict) {
        if (path.find_first_of(INVALID_PATH_CAHRACTER) != std::string::npos)
            return false;
        if (path.find("//") != std::string::npos)
            return false;
        if (hasControlCharacter(path))
            return false;
        if (!path.empty() && path[0] == '/')
            path.erase(0, 1);
    }
    for (char &c : path)
        if (c == '\\')
            c = '/';
    if (strict) {
        // Inner paths are joined to local roots for writes and deletions: a path that climbs out
        // of the root, or names the root itself, must never get that far.
        bool hasDot = false;
        bool namesSomething = false;
        // Has to come after the separators are turned, because inspectComponents splits on "/"
        // alone: "a\..\b" would otherwise be one harmless-looking component.
        inspectComponents(path, hasDot, namesSomething);
        if (hasDot || !namesSomething || !inner_path_allowed(path))
            return false;
    }
    return true;
}

bool join_root_path(const std::string &root, const std::string &inner, std::string &out)
{
    bool hasDot = false;
    bool namesSomething = false;
    inspectComponents(inner, hasDot, namesSomething);
    // A refusal leaves out as it was. An empty root is refused too, since the join would then
    // start at the root of the file system.
    if (hasDot || !namesSomething || root.empty() || hasControlCharacter(inner))
        return false;
    size_t first = 0;
    // Strips every leading "/", so "//a/b" below "/root" gives "/root/a/b".
    while (first < inner.size() && inner[first] == '/')
        ++first;
    out = get_fullpath(root, inner.substr(first));
    return true;
}

std::string conflit_filepath(const std::string &path, const std::string &user)
{
    return conflit_filepath(path, user, time(nullptr));
}

// Puts a tag between the base name and the extension; a name that carries the same tag gets a
// counter before it instead of a second tag. With T for the tag, "a.txt" becomes "aT.txt", that
// becomes "a(1)T.txt", and that "a(2)T.txt". The tag holds user and day, so a copy from another
// user or day does not match and is tagged again.
std::string conflit_filepath(const std::string &path, const std::string &user, time_t now)
{
    tm day {};
    // UTC, so the day in the tag does not depend on the time zone of the device.
    gmtime_r(&now, &day);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d", &day);
    const std::string tag = "(" + user + "'s conflicted copy " + date + ")";

    const std::string name = get_filename(path);
    std::string dir = get_filepath(path);
    if (!dir.empty())
        dir += "/";
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);

    const size_t at = base.rfind(tag);
    // A base that is nothing but the tag has no name in front for a counter to follow, so it is
    // treated like an untagged one.
    if (base == tag || at == std::string::npos)
        return dir + base + tag + ext;

    const std::string head = base.substr(0, at);
    // A counter group "(n)" directly before the tag, not at the very start of the name.
    if (head.size() >= 3 && head.back() == ')') {
        const size_t open = head.rfind('(');
        // open + 2 < size asks for at least one character between the brackets, so "a()" is not
        // taken for a counter.
        if (open != std::string::npos && open > 0 && open + 2 < head.size()) {
            const std::string digits = head.substr(open + 1, head.size() - open - 2);
            // More digits than a 64-bit counter holds are part of the name, not a counter.
            if (digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string::npos) {
                // At most 18 digits get here, so stoull cannot throw and n + 1 cannot wrap.
                const unsigned long long n = std::stoull(digits);
                return dir + head.substr(0, open) + "(" + std::to_string(n + 1) + ")" + tag + ext;
            }
        }
    }
    return dir + head + "(1)" + tag + ext;
}

// Shifting gives the same bytes on every machine: 0x01020304 is stored as 04 03 02 01.
void put_le32(unsigned char *out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put_le64(unsigned char *out, uint64_t value)
{
    put_le32(out, uint32_t(value));
    put_le32(out + 4, uint32_t(value >> 32));
}

uint32_t get_le32(const unsigned char *in)
{
    // The casts are needed: an unsigned char is promoted to int, and a byte of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

uint64_t get_le64(const unsigned char *in)
{
    return uint64_t(get_le32(in)) | uint64_t(get_le32(in + 4)) << 32;
}

// Copies the value in the byte order of the machine, unlike put_le64, and needs no alignment of
// dest. The result is the number of bytes written. getuint64 reads it back on the same kind of
// machine.
int setuint64(unsigned char *dest, uint64_t value)
{
    memcpy(dest, &value, 8);
    return 8;
}

int setuint32(unsigned char *dest, uint32_t value)
{
    memcpy(dest, &value, 4);
    return 4;
}

uint64_t getuint64(const unsigned char *src)
{
    uint64_t v;
    memcpy(&v, src, 8);
    return v;
}

uint32_t getuint32(const unsigned char *src)
{
    uint32_t v;
    memcpy(&v, src, 4);
    return v;
}

char *c2w(char *dest, size_t size, const char *src)
{
    if (size == 0)
        return dest;
    // strnlen looks at no more than size - 1 bytes, which leaves room for the terminator. A null
    // src gives an empty text, and the test on n keeps the null pointer away from memcpy.
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        memcpy(dest, src, n);
    dest[n] = '\0';
    return dest;
}

char *w2c(char *dest, size_t size, const char *src)
{
    return c2w(dest, size, src);
}

// buffer must hold 21 bytes: the largest 64-bit value has 20 digits, and the terminator follows.
char *llutoa(unsigned long long value, char *buffer)
{
    sprintf(buffer, "%llu", value);
    return buffer;
}

// The longest result is "-2147483648", so 12 bytes are enough. In radix 16 the value 5 gives "05"
// and -1 gives "ffffffff", as the bits are printed without a sign.
char *itoa(int value, char *buffer, int radix)
{
    if (radix == 10) {
        sprintf(buffer, "%d", value);
        return buffer;
    }
    if (radix == 16) {
        sprintf(buffer, "%02x", value);
        return buffer;
    }
    return nullptr;
}

void bin2hex(const unsigned char *bytes, size_t length, std::string &out)
{
    static const char digits[] = "0123456789abcdef";
    out.clear();
    if (!bytes)
        return;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
}

uint64_t hash64(const unsigned char *k, size_t length)
{
    uint64_t a = kHash64Level;
    uint64_t b = kHash64Level;
    uint64_t c = 0x9E3779B97F4A7C13ULL;
    size_t len = length;
    // Whole blocks of 24 bytes are read little-endian, so the machine does not influence the hash.
    while (len >= 24) {
        a += get_le64(k);
        b += get_le64(k + 8);
        c += get_le64(k + 16);
        mix64(a, b, c);
        k += 24;
        len -= 24;
    }
    // Adds the full length, not the remainder, so that inputs differing only in trailing zero
    // bytes do not mix the same numbers.
    c += length;
    // The last partial block, little-endian into a, b and c; c's lowest byte holds the length.
    for (size_t i = 0; i < len; ++i) {
        // Byte 16 is shifted by 8 * (16 - 15) = 8 and so stays clear of the lowest byte of c. The
        // last index possible is 22, shifted by 56.
        if (i < 8)
            a += uint64_t(k[i]) << (8 * i);
        else if (i < 16)
            b += uint64_t(k[i]) << (8 * (i - 8));
        else
            c += uint64_t(k[i]) << (8 * (i - 15));
    }
    mix64(a, b, c);
    return c;
}

std::string hash64_hex(const std::string &text)
{
    unsigned char bytes[8];
    setuint64(bytes, hash64(reinterpret_cast<const unsigned char *>(text.data()), text.size()));
    std::string hex;
    bin2hex(bytes, sizeof bytes, hex);
    return hex;
}

int wchar_rmdir(const std::string &path)
{
    return rmdir(path.c_str());
}

namespace {

// Removes the matching entries inside the open folder dirFd, by descriptor only: no path is
// resolved again, so a link put in place of a folder meanwhile is removed as a link, never
// followed.
void removeEntriesAt(int dirFd, const char *prefix, bool recursive, int64_t time_limit)
{
    // closedir also closes the descriptor the stream was opened on. The duplicate lets dirFd stay
    // open for the calls below, and it remains the caller's to close.
    const int listFd = dup(dirFd);
    if (listFd < 0)
        return;
    DIR *d = fdopendir(listFd);
    if (!d) {
        close(listFd);
        return;
    }
    // The names are collected first, so removals cannot disturb the reading, and the stream is
    // closed before the walk goes deeper.
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    const size_t prefixLen = prefix ? strlen(prefix) : 0;
    for (const std::string &name : names) {
        struct stat st { };
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool matches = !prefix || name.compare(0, prefixLen, prefix) == 0;
        // A folder is entered whether or not its own name matches, since matching entries may lie
        // below it. A matching folder is removed after its contents; that fails, and the folder
        // stays, while something is left in it, such as a file that is too young. Its own age is
        // not asked for.
        if (S_ISDIR(st.st_mode) && recursive) {
            const int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                removeEntriesAt(sub, prefix, recursive, time_limit);
                close(sub);
            }
            if (matches)
                unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else if (matches && (time_limit == -1 || int64_t(st.st_mtime) < time_limit)) {
            // Without recursive a folder comes here as well and goes only if it is empty. An entry
            // changed exactly at time_limit stays.
            unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
        }
    }
}

} // namespace

// The caller must close the descriptor returned, as wchar_rmdir_recur does. A dir that ends in "/"
// has an empty last name and is refused.
int open_private_dir(const std::string &dir)
{
    // The folder's parent is the host's (its path may pass through links it chose); the folder
    // itself must be a real folder of this user, never a link to somewhere else.
    const std::string parent = get_filepath(dir);
    const std::string name = get_filename(dir);
    if (name.empty() || name == "." || name == "..")
        return -1;
    const int parentFd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return -1;
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, because close may change errno before it is looked at.
    const int openError = errno;
    close(parentFd);
    if (fd < 0) {
        if (openError != ENOENT)
            GlobalLogger::instance()->error("%s is not a real folder: left alone\n", dir.c_str());
        return -1;
    }
    struct stat st { };
    // fstat asks about the folder already opened, so the answer holds for this descriptor even if
    // the path has come to name something else.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        GlobalLogger::instance()->error("%s is not a folder of this user: left alone\n", dir.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

void wchar_rmdir_recur(const std::string &dir, const char *prefix, bool recursive, int64_t time_limit)
{
    const int fd = open_private_dir(dir);
    if (fd < 0)
        return;
    removeEntriesAt(fd, prefix, recursive, time_limit);
    close(fd);
}

int wchar_remove(const std::string &path)
{
    return remove(path.c_str());
}

int wchar_mkdirs(const std::string &path, mode_t mode)
{
    // Mostly the parent is there already: one look at it spares a look at every component.
    const size_t last = path.find_last_of("/\\");
    if (last != std::string::npos && last > 0) {
        struct stat st { };
        if (stat(path.substr(0, last).c_str(), &st) == 0)
            return 0;
    }
    // Grows the path piece by piece: for "/a/b/c" it looks at "/a" and "/a/b", creates what is
    // missing and leaves "c" out.
    std::string prefix;
    size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        prefix = "/";
        start = 1;
    }
    while (true) {
        const size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            break; // the last piece is the name itself
        const std::string piece = path.substr(start, end - start);
        start = end + 1;
        // Doubled separators give empty pieces, which are skipped.
        if (piece.empty())
            continue;
        prefix += piece;
        struct stat st { };
        if (stat(prefix.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return -1;
            CFileOps::mkdir(prefix, mode);
        }
        prefix += "/";
    }
    return 0;
}

int wchar_mkdir(const std::string &path, bool create_parents, mode_t mode)
{
    if (create_parents && wchar_mkdirs(path, mode) != 0)
        return -1;
    return CFileOps::mkdir(path, mode);
}

int wchar_rename(const std::string &from, const std::string &to, bool create_parents)
{
    if (create_parents)
        wchar_mkdirs(to);
    return CFileOps::rename(from, to);
}

FILE *wchar_fopen(const std::string &path, const char *mode, bool create_parents)
{
    // The result is not needed here: if the parent is still missing, fopen fails and returns null.
    if (create_parents)
        wchar_mkdirs(path);
    return fopen(path.c_str(), mode);
}

// Mode "wb" creates the file or empties one that is there, so an existing file loses its contents.
int wchar_touch(const std::string &path, bool create_parents)
{
    FILE *f = wchar_fopen(path, "wb", create_parents);
    if (!f)
        return -1;
    fclose(f);
    return 0;
}

int wchar_utime(const std::string &path, int64_t seconds)
{
    utimbuf times {};
    times.actime = time_t(seconds);
    times.modtime = time_t(seconds);
    return utime(path.c_str(), &times);
}

std::string mbc_getcwd()
{
    std::vector<char> buffer(256);
    // Doubles the buffer, 256, 512 and so on, as long as ERANGE says that the path did not fit.
    // Other errors give an empty string.
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}
