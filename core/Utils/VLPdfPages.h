#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// The pages of a PDF and the streams each one draws, found the way a viewer finds them, so that a
// measure of what a file grows to when shown can bound what one page holds: a viewer holds the
// pages it shows, not the whole file.
//
// - Objects are found by their headers ("12 0 obj") wherever they stand, inside other objects'
//   data too, and by the lists of the object streams handed over. An object defined more than once
//   has all its definitions: whichever a viewer takes, what it refers to is followed.
// - The pages are the leaves of the page trees (from a catalog's /Pages, or any node that says
//   /Type /Pages) and every object that says /Type /Page.
// - From a page, what it draws is followed: whatever its dictionary refers to (contents, resources,
//   groups, ...) and all that refers to in turn, a page met that way included; of its parent, up the
//   tree, only the resources; of its annotations only the appearances (/AP, /MK). Its other links
//   (beads, actions, an annotation's page, a link's destination, a field's parent) are not followed.
// - The pages cannot be read (streamsOfPages() gives nothing) when none is found; when "obj" follows
//   a blank where no header reads (a comment between its numbers would hide which object it is);
//   when a page draws an object that no header defines; when a cross-reference table (classic, or a
//   stream handed over) places an object in the middle of a word (the last digits of a longer
//   number would name another object than this reader sees); when an object or cross-reference
//   stream was not handed over; or when reading them takes more work than an ordinary file of the
//   size needs.
//
// Any thread; an instance is used by one thread at a time.
class VLPdfPages {
public:
    explicit VLPdfPages(QByteArrayView file);
    ~VLPdfPages();
    VLPdfPages(const VLPdfPages &) = delete;
    VLPdfPages &operator=(const VLPdfPages &) = delete;

    // Whether a header's object has its stream at keyword (the offset of its "stream" keyword).
    bool isStreamOfAnObject(qsizetype keyword) const;
    // Whether the stream at keyword holds objects (/Type /ObjStm) or a cross-reference table
    // (/Type /XRef): its decoded bytes are wanted.
    bool wantsDecoded(qsizetype keyword) const;
    // Such a stream, decoded: the objects it lists, or the places its table gives, are read. Given
    // more than once (its data read from two places), every reading counts.
    void addDecoded(qsizetype keyword, QByteArrayView decoded);

    // For each page, the keywords of the streams it draws, each once; nothing when the pages cannot
    // be read (see above).
    std::optional<std::vector<std::vector<qsizetype>>> streamsOfPages() const;

private:
    struct Objects;
    std::unique_ptr<Objects> m_objects;
};
