#pragma once

#include <QList>
#include <QString>

// One suggestion of the address field or the search box: an address from the user's bookmarks,
// history or the top sites, a word the search engine suggests, or a completed typed address.
// A value; copied freely.
struct VLUrlData {
    enum Type : qint32 { Completion = 0, Address = 1, SearchSuggestion = 2 };

    QString url; // empty for search suggestions and completions
    QString title; // page title; the suggested words; the completed address
    QString description; // the second line under the title
    qint32 type = Address;
    quint32 visitCount = 0;
    qint32 level = 0; // rank group, lower first

    // Two entries are the same address only when both have an address and a title and these are
    // equal (case-sensitive); entries without either are never equal to anything, so they are
    // never merged.
    bool isEqual(const VLUrlData &other) const;
    // Level ascending, then visit count descending, both as unsigned numbers: negative when this
    // entry comes first, 0 when the two rank the same.
    int compare(const VLUrlData &other) const;
};

using VLUrlDataList = QList<VLUrlData>;
