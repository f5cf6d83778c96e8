#pragma once

#include "core/Address/VLUrlData.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// The source of the address field's and the search box's suggestions: addresses of the current
// user's bookmarks and history and of the downloaded top-sites list, merged and ranked; the words
// a public search engine suggests; and the completion of a typed address.
//
// Every call is synchronous on the caller's thread; the database work runs as one block on the
// current user's database queue, which the caller waits for. The address matches of levels 2 and 4
// come from the connection's in-memory index of the two tables (VLAddressIndex), which gives what
// their statements would, and from the statements where it cannot. The fields call from their
// filter workers, other callers on the main thread.
class VLUrlProvider {
public:
    // Asked now and then while a blocking request runs; true gives the request up.
    using Abandon = std::function<bool()>;
    // The longest a suggestion request may take.
    static constexpr int suggestionTimeoutMs = 3000;

    // The ranked address entries for the keyword, at most `maximum` of them.
    static VLUrlDataList queryUrlSuggestionsWithKeywordMaximum(const QString &keyword, quint32 maximum);

    // The suggestions of the service that the preferred language selects; nullopt for none.
    static std::optional<VLUrlDataList> queryFromSearchEngineWithKeyword(
        const QString &keyword, const Abandon &abandon = {});
    // The suggestions of one service address template ({SEARCH_TERMS}, {LANG}); nullopt when the
    // template or the keyword is blank (nothing is sent), the request fails, times out or is
    // abandoned, or the answer has another shape.
    static std::optional<VLUrlDataList> searchSuggestionsFromWithKeyword(
        const QString &addressTemplate, const QString &keyword, const Abandon &abandon = {});
    // The address a template gives for the keyword: both placeholders get their text escaped as a
    // query component, so "&", "=", "#" and "+" typed in the keyword stay part of it.
    static QString suggestionAddressWithTemplate(
        const QString &addressTemplate, const QString &keyword, const QString &language);
    // Entries of an answer in the open suggestion form (the query, then the list of words).
    static std::optional<VLUrlDataList> suggestionsFromAnswer(const QByteArray &body);

    // Level 2: addresses in which the keyword follows a "." or "://" (history rows need 5 visits).
    static void queryMostMatchesFromVisitedLinkWithKeywordIntoArrayLimit(
        const QString &keyword, VLUrlDataList &list, int limit);
    // Level 3: the top sites whose address or keywords match; the limit is not used.
    static void queryFromSuggestionsWithKeywordIntoArrayLimit(
        const QString &keyword, VLUrlDataList &list, int limit);
    // Level 4: addresses containing the keyword.
    static void queryFromVisitedLinkWithKeywordIntoArrayLimit(
        const QString &keyword, VLUrlDataList &list, int limit);
    // One condition ("?" placeholders, bound in order) on the bookmarks or the history table, rows
    // in descending visits, merged at the level.
    static void queryFromBookmarkWithConditionWhereArgsIntoArrayLimitLevel(
        const QString &condition, const QVariantList &whereArgs, VLUrlDataList &list, int limit, int level);
    static void queryFromHistoryWithConditionWhereArgsIntoArrayLimitLevel(
        const QString &condition, const QVariantList &whereArgs, VLUrlDataList &list, int limit, int level);

    // Adds the entry unless an equal one is listed, which then keeps the larger visit count and
    // the smaller level.
    static void mergeObjectTo(const VLUrlData &entry, VLUrlDataList &list);
    static void mergeArrayTo(const VLUrlDataList &entries, VLUrlDataList &list);

    // Completions of a typed address (level 1, type 0).
    static void addAutoCompleteUrlWithKeywordIntoArray(const QString &keyword, VLUrlDataList &list);
    static void appendAutoCompleteUrlToArray(const QString &url, VLUrlDataList &list);

    // The keyword as the database patterns use it: escaped as an address is.
    static QString keywordForAddressPattern(const QString &keyword);
};
