/*
 * Builds the sync service's request addresses and JSON bodies and turns its answers into checked
 * C++ values. Readers of a whole answer start with Parse; textMember and numberMember then take
 * out typed members, and decodeHash and DecodePath turn Base64 text into bytes. Sizes and revision
 * numbers are checked against their limits on the way. The state kept between calls is two
 * constant builders and one JSON reader per thread, so calls need no order among themselves. A
 * reader that returns false may have written part of its output, so outputs count only after true.
 */
#include "Protocol/CSyncProtocol.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "HttpClient/CHttpClient.h"
#include "Utils/GlobalLogger.h"
#include "Utils/base64.h"
#include "Utils/utils.h"

namespace {

// The text of a member that must be a non-empty JSON string.
bool textMember(const Json::Value &object, const char *name, std::string &text)
{
    // Looking up a missing name on a constant object gives a null value, which fails the string
    // test. The lookup itself needs an object, so callers check isObject first.
    const Json::Value &member = object[name];
    if (!member.isString())
        return false;
    text = member.asString();
    return !text.empty();
}

// A member that must be a JSON number (or boolean), as an unsigned value.
bool numberMember(const Json::Value &object, const char *name, uint64_t &value)
{
    const Json::Value &member = object[name];
    // Booleans come first because isUInt64 refuses them; true reads as 1. Of the numbers, -1 and
    // 1.5 are refused, while 5.0 passes as 5.
    if (member.isBool()) {
        value = member.asBool() ? 1 : 0;
        return true;
    }
    if (!member.isUInt64())
        return false;
    value = member.asUInt64();
    return true;
}

// out must have room for kHashSize bytes.
bool decodeHash(const std::string &text, unsigned char *out)
{
    return base64_decode_s2b_lite(text, out, kHashSize) == 0;
}

std::string encode(const unsigned char *bytes, size_t length)
{
    return base64_encode_b2s(bytes, length);
}

// The builders are set up once (their settings are themselves JSON values, costly to make for every
// body of a transfer); making a writer or reader from a const builder is safe on any thread.
const Json::StreamWriterBuilder &bodyWriterBuilder()
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder made;
        // Empty indentation puts the whole body on one line; emitUTF8 writes non-ASCII characters
        // as they are instead of as escapes.
        made["indentation"] = "";
        made["emitUTF8"] = true;
        return made;
    }();
    return builder;
}

const Json::CharReaderBuilder &answerReaderBuilder()
{
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder made;
        // The service's answers and the host's auth text are a few levels deep; anything deeper is
        // refused before the reader's recursion can grow with it.
        made["stackLimit"] = CSyncProtocol::kMaxJsonDepth;
        return made;
    }();
    return builder;
}

} // namespace

std::string CSyncProtocol::WriteBody(const Json::Value &object)
{
    return Json::writeString(bodyWriterBuilder(), object) + "\n";
}

bool CSyncProtocol::Parse(const std::string &text, Json::Value &out)
{
    try {
        // One reader per thread, made once: making one reads every setting of the builder, which
        // costs about as much as parsing a small answer. A reader starts every parse afresh.
        thread_local const std::unique_ptr<Json::CharReader> reader(answerReaderBuilder().newCharReader());
        // The reader's message is dropped: callers learn only that the text was unusable.
        std::string errors;
        return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
    } catch (const Json::Exception &) {
        // The reader throws past its stack limit: an unusable answer like any other.
        out = Json::Value();
        return false;
    }
}

// Cuts innerPath at its slashes and encodes the pieces singly, so the separators stay slashes in
// the address. With the word "in", the path "a b/c" ends as "/in/a%20b/c?app=" plus the app.
std::string CSyncProtocol::PathURL(
    const CHttpClient &client, const char *word, const std::string &innerPath, const std::string &app)
{
    std::string url = CHttpClient::GetURL() + "/" + word + "/";
    size_t start = 0;
    size_t slash;
    while ((slash = innerPath.find('/', start)) != std::string::npos) {
        url += client.URLEncoding(innerPath.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    // Nothing is left after a trailing slash or for an empty innerPath; the address then has a
    // slash right before the query.
    if (start < innerPath.size())
        url += client.URLEncoding(innerPath.substr(start));
    return url + "?app=" + app;
}

std::string CSyncProtocol::SnapshotURL(const std::string &app)
{
    return CHttpClient::GetURL() + "/sp?app=" + app + "&snap_ver=2";
}

std::string CSyncProtocol::RevLogURL(uint32_t rn, const std::string &app)
{
    return CHttpClient::GetURL() + "/revs/" + std::to_string(rn) + "?app=" + app;
}

bool CSyncProtocol::IsUsablePath(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return false;
    // A zero byte would cut the path short in calls that take C strings.
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (true) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const size_t length = end - start;
        // Length 0 catches "a//b" and also a trailing slash: for "a/" the last round starts at 2,
        // the end of the text. A name such as "..." passes this test.
        if (length == 0 || (length == 1 && path[start] == '.')
            || (length == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        // Reached only when the last component has passed, so inner_path_allowed sees a path whose
        // components are all well formed.
        if (end == path.size())
            return inner_path_allowed(path);
        start = end + 1;
    }
}

bool CSyncProtocol::DecodePath(const std::string &base64, std::string &path)
{
    unsigned char *bytes = nullptr;
    size_t length = 0;
    if (base64_decode_s2b(base64, &bytes, &length) != 0)
        return false;
    // The length is passed along so that a zero byte inside the path survives for IsUsablePath to
    // refuse. path is overwritten even when the result is then false.
    path.assign(reinterpret_cast<const char *>(bytes), length);
    free(bytes);
    return IsUsablePath(path);
}

bool CSyncProtocol::ReadUInt64(const std::string &text, uint64_t &value)
{
    // strtoull would skip leading blanks and take a sign, so the digits are checked first. The
    // largest value, 18446744073709551615, has 20 digits; 99999999999999999999 has 20 too and is
    // left to the ERANGE test.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull does not reset errno on success, so an ERANGE from an earlier call would refuse a
    // good number.
    errno = 0;
    const unsigned long long parsed = strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

bool CSyncProtocol::ReadUInt32(const std::string &text, uint32_t &value)
{
    uint64_t wide = 0;
    if (!ReadUInt64(text, wide) || wide > UINT32_MAX)
        return false;
    value = uint32_t(wide);
    return true;
}

bool CSyncProtocol::ReadRevision(const Json::Value &entry, uint32_t &rn)
{
    if (!entry.isObject())
        return false;
    std::string text;
    // A non-empty text decides alone: "12x" fails here and is not tried as a number.
    if (textMember(entry, "rn", text))
        return ReadUInt32(text, rn);
    uint64_t number = 0;
    // numberMember would take true as revision 1, so booleans are refused before it is asked.
    if (entry["rn"].isBool() || !numberMember(entry, "rn", number) || number > UINT32_MAX)
        return false;
    rn = uint32_t(number);
    return true;
}

bool CSyncProtocol::ReadLogEntry(const Json::Value &entry, bool snapshotItem, SLogEntry &out)
{
    std::string text;
    if (!entry.isObject() || !textMember(entry, "rn", text) || !ReadUInt32(text, out.rn))
        return false;
    if (!textMember(entry, "path", text) || !DecodePath(text, out.path))
        return false;
    if (snapshotItem) {
        out.op = 17;
    } else {
        if (!textMember(entry, "op", text))
            return false;
        // The wire's "0", "1" and "2" become 17, 18 and 19; RevisionBody sends the same three
        // texts for the record ops 1, 2 and 3.
        if (text == "0")
            out.op = 17;
        else if (text == "1")
            out.op = 18;
        else if (text == "2")
            out.op = 19;
        else {
            GlobalLogger::instance()->error("What's the operation?\n");
            return false;
        }
    }
    if (!textMember(entry, "fh", text) || !decodeHash(text, out.fh))
        return false;
    if (!textMember(entry, "ft", text))
        return false;
    if (text == "1")
        out.flags = FileBasicMeta::Directory;
    else if (text == "0")
        out.flags = FileBasicMeta::RegularFile;
    else
        return false;
    // The limit on size stands last because out.size holds the answer's value only once ReadUInt64
    // has succeeded.
    return textMember(entry, "mt", text) && ReadUInt64(text, out.mtime) && textMember(entry, "rev_time", text)
        && ReadUInt64(text, out.rev_time) && textMember(entry, "size", text) && ReadUInt64(text, out.size)
        && out.size <= kMaxContentSize;
}

// Unlike a log entry, this answer carries its numbers as JSON numbers, so numberMember reads them;
// path and fh are still Base64 text.
bool CSyncProtocol::ReadEntryMeta(const std::string &text, const std::string &requestedPath, SEntryMeta &out)
{
    Json::Value answer;
    if (!Parse(text, answer) || !answer.isObject())
        return false;
    std::string path64;
    uint64_t rn = 0;
    if (!textMember(answer, "path", path64) || !numberMember(answer, "mt", out.mtime)
        || !numberMember(answer, "size", out.size) || out.size > kMaxContentSize || !answer["is_dir"].isBool()
        || !numberMember(answer, "rn", rn) || rn > UINT32_MAX)
        return false;
    std::string fh;
    if (!textMember(answer, "fh", fh) || !decodeHash(fh, out.fh))
        return false;
    out.is_dir = answer["is_dir"].asBool();
    out.rn = uint32_t(rn);
    out.rev_time = 0;
    // rev_time may be absent and then stays 0; present but not a number, it makes the whole answer
    // unusable.
    if (answer.isMember("rev_time") && !numberMember(answer, "rev_time", out.rev_time))
        return false;
    unsigned char *bytes = nullptr;
    size_t length = 0;
    if (base64_decode_s2b(path64, &bytes, &length) != 0)
        return false;
    // The lengths are compared first so that memcmp stays within both buffers. IsUsablePath is not
    // asked, since only a path equal to the caller's own is accepted.
    const bool same = length == requestedPath.size() && memcmp(bytes, requestedPath.data(), length) == 0;
    free(bytes);
    return same;
}

bool CSyncProtocol::ReadContentMeta(const std::string &text, uint64_t expectedSize,
    std::vector<unsigned char> &segmentHashes, std::vector<std::string> &signatures)
{
    Json::Value answer;
    std::string sizeText;
    uint64_t size = 0;
    if (!Parse(text, answer) || !answer.isObject() || !textMember(answer, "size", sizeText)
        || !ReadUInt64(sizeText, size) || size > kMaxContentSize || size != expectedSize)
        return false;
    const Json::Value &sin = answer["sin"];
    const uint64_t segments = segmentCount(size);
    // The count must match before the buffer is sized: the allocation then follows from the size
    // the caller expected, not from whatever the answer names.
    if (!sin.isArray() || sin.size() != segments)
        return false;
    segmentHashes.assign(segments * kHashSize, 0);
    signatures.clear();
    for (Json::ArrayIndex i = 0; i < sin.size(); ++i) {
        std::string hash;
        // Digest i goes to offset i * kHashSize: with 32-byte digests the third one fills bytes 64
        // to 95. sig must be a string but may be empty.
        if (!sin[i].isObject() || !textMember(sin[i], "hash", hash)
            || !decodeHash(hash, &segmentHashes[i * kHashSize]) || !sin[i]["sig"].isString())
            return false;
        signatures.push_back(sin[i]["sig"].asString());
    }
    return true;
}

std::string CSyncProtocol::AnnounceBody(
    const unsigned char *hhash, const std::vector<unsigned char> &hashes, uint64_t size)
{
    Json::Value body(Json::objectValue);
    body["hash"] = encode(hhash, kHashSize);
    // One Base64 text over all digests laid end to end, not a list of texts.
    body["hashs"] = encode(hashes.data(), hashes.size());
    body["size"] = std::to_string(size);
    return WriteBody(body);
}

bool CSyncProtocol::ReadAnnounceAnswer(
    const std::string &text, bool &exists, std::vector<unsigned char> &bitmap)
{
    Json::Value answer;
    if (!Parse(text, answer) || !answer.isObject())
        return false;
    // Only the text "1" means that the content exists; a missing member or a JSON number reads as
    // false without failing the answer.
    exists = answer["exist"].isString() && answer["exist"].asString() == "1";
    bitmap.clear();
    const Json::Value &bt = answer["bt"];
    // Without bt the bitmap stays empty, and SegmentHeld then answers false for every segment.
    if (bt.isString() && !bt.asString().empty()) {
        unsigned char *bytes = nullptr;
        size_t length = 0;
        if (base64_decode_s2b(bt.asString(), &bytes, &length) != 0)
            return false;
        bitmap.assign(bytes, bytes + length);
        free(bytes);
    }
    return true;
}

// Eight segments share a byte, lowest bit first: segment 10 is bit 2 of byte 1, so a second byte
// of 0x04 marks it as held. A segment past the bitmap's end counts as not held, and that test also
// guards the index.
bool CSyncProtocol::SegmentHeld(const std::vector<unsigned char> &bitmap, uint64_t segment)
{
    const uint64_t byte = segment / 8;
    return byte < bitmap.size() && (bitmap[byte] >> (segment % 8)) & 1;
}

// fh must point to kHashSize bytes. Numbers go out as decimal text and switches as JSON true; a
// switch that is off is left out.
std::string CSyncProtocol::RevisionBody(const SRevision &revision)
{
    Json::Value body(Json::objectValue);
    switch (revision.op) {
    case 1:
        body["op"] = "0";
        break;
    case 2:
        body["op"] = "1";
        break;
    case 3:
        body["op"] = "2";
        break;
    default:
        break;
    }
    body["fh"] = encode(revision.fh, kHashSize);
    if (revision.sig)
        body["sig"] = encode(revision.sig, kHashSize);
    body["ft"] = revision.directory ? "1" : "0";
    body["mt"] = std::to_string(revision.mtime);
    body["p_rev"] = std::to_string(revision.p_rev);
    body["size"] = std::to_string(revision.size);
    if (revision.ur)
        body["ur"] = true;
    // At most one of these three members is sent: ir wins over any conflict choice.
    if (revision.ir)
        body["ir"] = true;
    else if (revision.conflict == 1)
        body["ow"] = true;
    else if (revision.conflict == 2)
        body["r_on_c"] = true;
    return WriteBody(body);
}

// Written by hand, not through WriteBody: op stays before force, force is text and not a boolean,
// and there is no line end.
std::string CSyncProtocol::DirectoryBody(bool force)
{
    return std::string("{\"op\":\"1\",\"force\":\"") + (force ? "true" : "false") + "\"}";
}

bool CSyncProtocol::ReadDirectoryAnswer(
    const std::string &text, std::vector<std::pair<std::string, uint32_t>> &revs)
{
    Json::Value answer;
    if (!Parse(text, answer) || !answer.isObject() || !answer["revs"].isArray())
        return false;
    revs.clear();
    for (const Json::Value &element : answer["revs"]) {
        std::string path64;
        std::string path;
        uint64_t rn = 0;
        // An entry skipped here still leaves the result true, so revs can be shorter than the
        // answer's list.
        if (!element.isObject() || !textMember(element, "path", path64) || !DecodePath(path64, path)
            || !numberMember(element, "rn", rn) || rn > UINT32_MAX) {
            GlobalLogger::instance()->error("dir: unusable entry left out\n");
            continue;
        }
        revs.emplace_back(path, uint32_t(rn));
    }
    return true;
}
