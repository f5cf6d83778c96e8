#pragma once

#include <QList>
#include <QString>

// The file "OpeningTabs.xml" in the files folder: the addresses of the open tabs in tab order and
// which tab was selected, so that the next start can open them again. An XML property list whose
// root is an array of dictionaries {"url": text, "selected": boolean}.
//
// Thread-safe (no shared state); the browser uses it on the main thread.
class VLOpeningTabs {
public:
    struct Entry {
        QString url;
        bool selected = false;
        bool operator==(const Entry &other) const { return url == other.url && selected == other.selected; }
    };

    enum class ReadStatus {
        Missing, // no file: nothing to restore
        Read, // the entries as saved (possibly none)
        Damaged, // the file could not be read; it was moved aside (movedAsidePath)
    };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        QList<Entry> entries; // entries whose "url" is not text read with an empty url
        QString movedAsidePath;
    };

    static QString filePath(); // <files>/OpeningTabs.xml

    // Writes the entries as a whole, atomically (the previous file stays when the write fails),
    // private to the user, through the file writer (VLFileWriter): the disk is not waited for, and
    // read() answers the new entries at once; a write the disk refuses is told to the person.
    // False when nothing could be handed over. Entries whose address is empty or only blanks are
    // left out.
    static bool write(const QList<Entry> &entries);

    // Reads the file. A file that is not a property-list array is never overwritten: it is renamed
    // to "OpeningTabs.xml.damaged-<UTC time>" (with "-<n>" when that name is taken), logged, and
    // reads as Damaged with no entries.
    static ReadResult read();

    // What to open at start, in order; the last entry marked selected is the one to select, and
    // none marked means the first. showLastPage: the saved tabs with a usable address; otherwise
    // "vl://home#0" when more than one tab was saved. In every other case, and whenever no saved
    // address is usable, the home page alone (homePage, or "vl://home" when it is blank): a start
    // never ends with no tab.
    static QList<Entry> restorePlan(const QList<Entry> &saved, bool showLastPage, const QString &homePage);
};
