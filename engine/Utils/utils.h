// Path, string, number and file helpers shared by every part of the engine. All paths are UTF-8
// byte strings with "/" as separator; the "wchar_" and "mbc_" names carry no character-set meaning.
// Plain functions without state: callable from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// The seven characters a cloud path must not hold: : * ? " < > |
extern const char *INVALID_PATH_CAHRACTER;

// Wall clock in milliseconds since 1970; for file ages and modification times.
int64_t getNowTime64();
// Monotonic milliseconds; the source of the engine clock, so that intervals survive clock steps.
int64_t getMonotonicTime64();
// Processor time of the calling thread in microseconds; for the cost of a piece of work.
int64_t threadCpuMicros();
// True when a is earlier than b in wrap-around arithmetic of the 32-bit engine clock.
bool before(uint32_t a, uint32_t b);

char getDirSeparator();
std::string get_filename(const std::string &path);
std::string get_filepath(const std::string &path);
std::string get_relativepath(const std::string &root, const std::string &path);
std::string get_fullpath(const std::string &dir, const std::string &name);
bool subdirectory(const std::string &dir, const std::string &path);

// The folder below each app's local root that holds partial downloads.
extern const char *const kPartialFolder;
// Longest inner path and longest component of one, in bytes.
const size_t kMaxInnerPathBytes = 1024;
const size_t kMaxPathComponentBytes = 255;

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(const std::string &text);
// The rule every inner path meets, whether the host or the service named it, so that each side
// can name back whatever the other hands it: not empty, at most kMaxInnerPathBytes, components of
// at most kMaxPathComponentBytes, no control character, none of the seven forbidden characters
// and no "\", well-formed UTF-8 (other bytes are refused, not escaped), and a first component
// other than ".cs". One leading "/" is allowed; the callers check dot components and separators.
bool inner_path_allowed(const std::string &path);

// Turns a host path into the engine's inner form. Strict checking (cloud paths of commands) refuses
// the forbidden characters, "//", control characters, "." and ".." components, a path that names
// nothing and any path inner_path_allowed refuses; it drops one leading "/". Both modes turn "\"
// into "/".
bool change_path_to_inner(std::string &path, bool strict);

// The only way an inner path is joined to a local root: refuses (false) an inner path that could
// leave the root (a "." or ".." component) or that names nothing.
bool join_root_path(const std::string &root, const std::string &inner, std::string &out);

// The name under which a locally changed file is kept when the server's version wins.
std::string conflit_filepath(const std::string &path, const std::string &user);
std::string conflit_filepath(const std::string &path, const std::string &user, time_t now);

// Little-endian forms, for what the engine persists.
void put_le32(unsigned char *out, uint32_t value);
void put_le64(unsigned char *out, uint64_t value);
uint32_t get_le32(const unsigned char *in);
uint64_t get_le64(const unsigned char *in);

int setuint64(unsigned char *dest, uint64_t value);
int setuint32(unsigned char *dest, uint32_t value);
uint64_t getuint64(const unsigned char *src);
uint32_t getuint32(const unsigned char *src);
// Copy a text into a buffer of the given size, cut to size - 1 characters and terminated.
char *c2w(char *dest, size_t size, const char *src);
char *w2c(char *dest, size_t size, const char *src);
char *llutoa(unsigned long long value, char *buffer);
// Radix 10 gives "%d", radix 16 "%02x"; any other radix gives no text and a null result.
char *itoa(int value, char *buffer, int radix);
void bin2hex(const unsigned char *bytes, size_t length, std::string &out);

// Bob Jenkins' 64-bit hash with the engine's fixed level; names partial download files.
uint64_t hash64(const unsigned char *bytes, size_t length);
// The 16 lower-case hex digits of hash64 of a text, least significant byte first.
std::string hash64_hex(const std::string &text);

int wchar_rmdir(const std::string &path);
// Opens dir (read-only, close-on-exec) when it is a real folder owned by this user, not a link;
// else -1, logged unless dir is missing. Its parent path is followed as it stands.
int open_private_dir(const std::string &dir);
// Removes entries inside dir (dir itself stays): those whose name begins with prefix (all when
// prefix is null), files only when older than time_limit seconds since 1970 (-1: any age).
// dir must pass open_private_dir (else nothing is removed); below it the walk goes by
// descriptor and links are removed as links, never followed.
void wchar_rmdir_recur(const std::string &dir, const char *prefix, bool recursive, int64_t time_limit);
int wchar_remove(const std::string &path);
// Creates every missing parent directory of path (not path itself). Folders the engine makes are
// private to the user unless a caller says otherwise.
int wchar_mkdirs(const std::string &path, mode_t mode = 0700);
int wchar_mkdir(const std::string &path, bool create_parents, mode_t mode = 0700);
int wchar_rename(const std::string &from, const std::string &to, bool create_parents);
FILE *wchar_fopen(const std::string &path, const char *mode, bool create_parents);
int wchar_touch(const std::string &path, bool create_parents);
int wchar_utime(const std::string &path, int64_t seconds);
std::string mbc_getcwd();
