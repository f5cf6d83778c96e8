#pragma once

#include <QString>
#include <QStringList>

// What text typed into the address field means: an address to load, words to search for, a file
// of the documents folder, another program's address, or nothing. Pure functions of their
// arguments (no settings, no widgets, no web engine), so the rule can be read and tested alone;
// the browser controller carries out the decision. Any thread.
namespace VLAddressOrSearch {

enum class Kind {
    // Null or blank text: nothing is loaded.
    Nothing,
    // The text names a file in the documents folder; target is the text as typed.
    LocalFile,
    // A page this browser shows; target is its address.
    Address,
    // An address another program of the desktop takes ("mailto:", "tel:", ...); target is the
    // address to hand over, one of otherApplicationSchemes().
    OtherApplication,
    // Words for the search engine; target is the words, for searchAddress().
    Search,
};

struct Decision {
    Kind kind = Kind::Nothing;
    QString target;

    bool operator==(const Decision &other) const { return kind == other.kind && target == other.target; }
};

// The decision for text typed into the address field, blanks around it left out. documentsFolder
// is the folder whose files open as local pages (an empty folder names none). Text in which the
// web-address test (VL_Regex::isUrl: a known top-level domain or a dotted IPv4 address) finds a
// host, typed without a scheme or as "host:port", gets "http://" in front. Then only the schemes
// of supportedSchemes(), compared as typed, and "about:blank" are addresses; text with a blank
// inside never is. Everything else that is not another program's address is searched for.
Decision classify(const QString &text, const QString &documentsFolder);

// The search engine's address for the words: "{query}" in the engine's address pattern replaced
// by the words percent-encoded as a query component, so "AT&T" or "c++" search for what was typed.
QString searchAddress(const QString &searchUrlPattern, const QString &words);

// The schemes this browser loads itself: http, https, vl, file.
const QStringList &supportedSchemes();
// The schemes whose addresses belong to another program.
const QStringList &otherApplicationSchemes();

} // namespace VLAddressOrSearch
