#pragma once

#include <QString>

// How often each counted tip has been seen to its end, kept in "helpviewdata.plist" in the files
// folder: a dictionary from the tip's key to a whole number. Tip types 0 to 5 have a key; the
// text-only tips (6, 7) are neither limited nor counted. A missing file or key counts 0; a file
// that does not read as a dictionary is moved aside and logged by the next count, never
// overwritten. Main thread only.
class VLPopTipViewDateBase {
public:
    // The key of a tip type; a null QString for a type without one.
    static QString keyName(int type);
    // -1 for a type without a key; else the stored count (0 when missing or unreadable).
    static int readNumber(int type);
    // Counts one more end of the tip (the account tip, seen once, stores 3 at once). Writes the
    // whole file atomically; nothing for a type without a key.
    static void storeNumber(int type);

    static QString filePath();
};
