/*
 * Gathers suggestions from the bookmark and history tables, the top-sites file and a search
 * service, and works out completions of the typed text. Each source fills in entries with its own
 * level and passes them to mergeObjectTo, which folds entries with equal address and title into
 * one. Only queryUrlSuggestionsWithKeywordMaximum sorts and cuts the list; the other functions
 * append in the order they find things. A search request that yields nothing usable is reported as
 * nullopt, while the table and file queries simply leave the list as it was.
 */
#include "core/Address/VLUrlProvider.h"

#include "core/Address/VLAddressIndex.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Library/Network/VLBlockingFetch.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLShownHost.h"
#include "core/Utils/VL_Regex.h"
#include "platform/VLFileWriter.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcSuggest, "vl.core.suggestions")

const QString kTopSitesFile = QStringLiteral("topsites.json");

// Escapes everything except letters, digits and "-", ".", "_", "~", so "a&b" becomes "a%26b" and
// cannot start a new query parameter.
QString queryComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The rows of a table query, as its result set gives them.
struct SuggestionRow {
    QString url;
    QString title;
    qint64 visits = 0;
};

// What the in-memory index may answer in place of a table query: the table, the LIKE patterns on
// its address (any of them) and, for history, the least number of visits.
struct IndexedCondition {
    VLAddressIndex::Table table;
    QStringList patterns;
    std::optional<qint64> minimumVisits;
};

// Reads the rows inside the queue's block and merges them after it, so the database is not held
// during the merging. The limit applies to this one query and not to the list, which may already
// hold entries and can grow past it. With no queue, no result or no row set, the list stays
// unchanged.
void queryTableIntoList(const QString &table, const QString &urlColumn, const QString &titleColumn,
    const QString &visitsColumn, quint32 visitBonus, const QString &condition, const QVariantList &whereArgs,
    VLUrlDataList &list, int limit, int level, const std::optional<IndexedCondition> &indexed = std::nullopt)
{
    std::vector<SuggestionRow> rows;
    bool found = false;
    const auto queue = VLDatabaseUtils::currentUserDatabaseQueue();
    if (!queue)
        return;
    // The block fills rows and found by reference, which works because the caller waits until the
    // block has run.
    queue->inDatabase([&](VLDatabase *db) {
        // The index gives what the statement would, without scanning the table; when it cannot
        // answer exactly, the statement runs.
        if (indexed) {
            // An index that returns matches, even an empty set of them, ends the block here; only
            // a missing index or a missing answer falls through to the statement.
            if (const auto index = VLAddressIndex::forDatabase(db)) {
                if (auto matches
                    = index->query(indexed->table, indexed->patterns, indexed->minimumVisits, limit)) {
                    for (VLAddressIndex::Match &match : *matches)
                        rows.push_back({ std::move(match.url), std::move(match.title), match.visits });
                    found = true;
                    return;
                }
            }
        }
        // The most visited rows come first, so the limit drops the least visited ones.
        std::unique_ptr<VLResultSet> result = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
            table, {}, condition, whereArgs, VLStringWithFormat(QStringLiteral("%@ DESC"), { visitsColumn }),
            QString(), QString::number(limit));
        if (!result)
            return;
        const std::shared_ptr<VLDatabaseRowSet> rowSet = VLDatabaseRowSet::rowSetFromResultSet(result.get());
        // The row set is built before the result is closed, and only the row set is read from here
        // on.
        result->close();
        if (!rowSet)
            return;
        for (const VLDatabaseRow &row : *rowSet)
            rows.push_back({ row.stringForColumn(urlColumn), row.stringForColumn(titleColumn),
                static_cast<qint64>(row.longForColumn(visitsColumn)) });
        found = true;
    });
    if (!found)
        return;
    for (const SuggestionRow &row : rows) {
        VLUrlData entry;
        entry.url = row.url;
        // The bonus is added after the limit was applied, so it changes the ranking among merged
        // entries but not which rows are fetched. A bookmark with 3 visits enters with 8, ahead of
        // a history row with 7 at the same level.
        entry.visitCount = static_cast<quint32>(row.visits) + visitBonus;
        entry.title = row.title;
        entry.description = VLShownHost::addressText(entry.url);
        entry.level = level;
        entry.type = VLUrlData::Address;
        VLUrlProvider::mergeObjectTo(entry, list);
    }
}

void queryBookmarksIntoList(const QString &condition, const QVariantList &whereArgs, VLUrlDataList &list,
    int limit, int level, const std::optional<IndexedCondition> &indexed = std::nullopt)
{
    // A bookmark counts five visits more than it recorded: the entry only, never the table.
    queryTableIntoList(VLBookmarkTable, VLBookmarkColumnUrl, VLBookmarkColumnTitle, VLBookmarkColumnVisits, 5,
        condition, whereArgs, list, limit, level, indexed);
}

void queryHistoryIntoList(const QString &condition, const QVariantList &whereArgs, VLUrlDataList &list,
    int limit, int level, const std::optional<IndexedCondition> &indexed = std::nullopt)
{
    queryTableIntoList(VLHistoryTable, VLHistoryColumnUrl, VLHistoryColumnTitle, VLHistoryColumnVisitCount, 0,
        condition, whereArgs, list, limit, level, indexed);
}

// Visits stay 0, so top sites that match nothing else keep the order of the file when the list is
// sorted.
VLUrlData topSiteEntry(const QString &url, const QString &title)
{
    VLUrlData entry;
    entry.url = url;
    entry.description = VLShownHost::addressText(url);
    entry.title = title;
    entry.level = 3;
    entry.type = VLUrlData::Address;
    return entry;
}

} // namespace

QString VLUrlProvider::keywordForAddressPattern(const QString &keyword)
{
    // Letters, digits and the punctuation an address may hold stay; blanks, "%", non-ASCII
    // letters and the rest become escapes, as the stored addresses have them.
    return QString::fromLatin1(QUrl::toPercentEncoding(keyword, QByteArrayLiteral("!#$&'()*+,/:;=?@[]~")));
}

// Runs the sources from the best level to the weakest and stops asking once the list is full. Each
// table query may bring up to the maximum by itself: with 20, the first step alone can leave 40
// entries, 20 from each table. That is why the cut comes last, after the sort.
VLUrlDataList VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(const QString &keyword, quint32 maximum)
{
    VLUrlDataList list;
    // The cap keeps a very large maximum from reserving memory in advance; the list still grows
    // past 1000 if needed.
    list.reserve(static_cast<int>(std::min<quint32>(maximum, 1000)));
    // Clamped before the cast, since a larger value would turn into a negative limit.
    const int limit = static_cast<int>(std::min<quint32>(maximum, INT_MAX));
    queryMostMatchesFromVisitedLinkWithKeywordIntoArrayLimit(keyword, list, limit);
    if (static_cast<quint32>(list.size()) < maximum)
        queryFromSuggestionsWithKeywordIntoArrayLimit(keyword, list, limit);
    // These broader patterns find the level 2 rows again. When such a row has a title, merging
    // keeps it at level 2 instead of listing it a second time at level 4.
    if (static_cast<quint32>(list.size()) < maximum)
        queryFromVisitedLinkWithKeywordIntoArrayLimit(keyword, list, limit);
    // The sort is stable, so entries with the same level and visits keep the order in which the
    // sources added them, bookmarks before history.
    std::stable_sort(
        list.begin(), list.end(), [](const VLUrlData &a, const VLUrlData &b) { return a.compare(b) < 0; });
    if (static_cast<quint32>(list.size()) > maximum)
        list.resize(static_cast<int>(maximum));
    return list;
}

void VLUrlProvider::queryMostMatchesFromVisitedLinkWithKeywordIntoArrayLimit(
    const QString &keyword, VLUrlDataList &list, int limit)
{
    const QString k = keywordForAddressPattern(keyword);
    const QStringList patterns { QStringLiteral("%.") + k + QLatin1Char('%'),
        QStringLiteral("%://") + k + QLatin1Char('%') };
    // The condition and the index patterns describe the same rows and must be changed together, or
    // the result would depend on which of the two answers.
    const QVariantList arguments { patterns.at(0), patterns.at(1) };
    queryBookmarksIntoList(VLStringWithFormat(QStringLiteral("%@ LIKE ? OR %@ LIKE ?"),
                               { VLBookmarkColumnUrl, VLBookmarkColumnUrl }),
        arguments, list, limit, 2,
        IndexedCondition { VLAddressIndex::Table::Bookmarks, patterns, std::nullopt });
    // The visit bound is the first placeholder, so the 5 goes in front of the two patterns. The
    // parentheses keep it in force for both of them.
    queryHistoryIntoList(VLStringWithFormat(QStringLiteral("%@ >= ? AND (%@ LIKE ? OR %@ LIKE ?)"),
                             { VLHistoryColumnVisitCount, VLHistoryColumnUrl, VLHistoryColumnUrl }),
        QVariantList { 5 } + arguments, list, limit, 2,
        IndexedCondition { VLAddressIndex::Table::History, patterns, 5 });
}

void VLUrlProvider::queryFromVisitedLinkWithKeywordIntoArrayLimit(
    const QString &keyword, VLUrlDataList &list, int limit)
{
    const QString pattern = QLatin1Char('%') + keywordForAddressPattern(keyword) + QLatin1Char('%');
    queryBookmarksIntoList(VLStringWithFormat(QStringLiteral("%@ LIKE ?"), { VLBookmarkColumnUrl }),
        { pattern }, list, limit, 4,
        IndexedCondition { VLAddressIndex::Table::Bookmarks, { pattern }, std::nullopt });
    queryHistoryIntoList(VLStringWithFormat(QStringLiteral("%@ LIKE ?"), { VLHistoryColumnUrl }), { pattern },
        list, limit, 4, IndexedCondition { VLAddressIndex::Table::History, { pattern }, std::nullopt });
}

void VLUrlProvider::queryFromBookmarkWithConditionWhereArgsIntoArrayLimitLevel(
    const QString &condition, const QVariantList &whereArgs, VLUrlDataList &list, int limit, int level)
{
    queryBookmarksIntoList(condition, whereArgs, list, limit, level);
}

void VLUrlProvider::queryFromHistoryWithConditionWhereArgsIntoArrayLimitLevel(
    const QString &condition, const QVariantList &whereArgs, VLUrlDataList &list, int limit, int level)
{
    queryHistoryIntoList(condition, whereArgs, list, limit, level);
}

// Makes two passes over the sites: first by address, then by keywords. The comparisons use the
// keyword as typed, without escaping and with its case. A missing or unreadable file adds nothing.
void VLUrlProvider::queryFromSuggestionsWithKeywordIntoArrayLimit(
    const QString &keyword, VLUrlDataList &list, int)
{
    // The file may still be on its way to the disk.
    const std::optional<QByteArray> text
        = VLFileWriter::contentOf(QDir(AppUtils::configurationFilePath()).filePath(kTopSitesFile));
    if (!text)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcSuggest) << "top sites file unreadable:" << error.errorString();
        return;
    }
    // A missing or differently typed "topsites" gives an empty array, so both loops do nothing.
    const QJsonArray sites = document.object().value(QStringLiteral("topsites")).toArray();
    // Entries without a text "url" (or with a "title" that is not text) cannot be shown: skipped.
    auto usable = [](const QJsonObject &site) {
        // A missing title is accepted and becomes an empty one; a null or a number rules the site
        // out.
        const QJsonValue title = site.value(QStringLiteral("title"));
        return site.value(QStringLiteral("url")).isString() && (title.isString() || title.isUndefined());
    };
    const QString afterDot = QLatin1Char('.') + keyword;
    const QString afterScheme = QStringLiteral("://") + keyword;
    for (const QJsonValue &value : sites) {
        // A value that is no object turns into an empty one, which has no "url" and is skipped as
        // unusable.
        const QJsonObject site = value.toObject();
        if (!usable(site))
            continue;
        const QString url = site.value(QStringLiteral("url")).toString();
        if (url.contains(afterDot) || url.contains(afterScheme))
            mergeObjectTo(topSiteEntry(url, site.value(QStringLiteral("title")).toString()), list);
    }
    // Each word starts with the empty string, so without this an empty keyword would bring in
    // every usable site that has keywords.
    if (keyword.isEmpty())
        return;
    for (const QJsonValue &value : sites) {
        const QJsonObject site = value.toObject();
        const QJsonValue keywords = site.value(QStringLiteral("keywords"));
        if (!usable(site) || !keywords.isString())
            continue;
        const QStringList words = keywords.toString().split(QLatin1Char(';'));
        for (const QString &word : words) {
            // The words are separated by ";" and may have blanks around them: "news; daily"
            // matches the keyword "da". A titled site found more than once still gives a single
            // entry, through the merge.
            if (word.trimmed().startsWith(keyword))
                mergeObjectTo(topSiteEntry(site.value(QStringLiteral("url")).toString(),
                                  site.value(QStringLiteral("title")).toString()),
                    list);
        }
    }
}

// Keeps the title, description and type of the entry listed first. If an entry of level 2 with 3
// visits is listed and an equal one of level 4 with 9 visits arrives, the result has level 2 and 9
// visits. The list is searched from the start for each entry, so the cost grows with its length.
void VLUrlProvider::mergeObjectTo(const VLUrlData &entry, VLUrlDataList &list)
{
    for (VLUrlData &listed : list) {
        if (!listed.isEqual(entry))
            continue;
        listed.visitCount = std::max(listed.visitCount, entry.visitCount);
        // Compared as unsigned, like compare does, so that a negative level counts as the weakest
        // here too.
        listed.level = static_cast<qint32>(
            std::min(static_cast<quint32>(listed.level), static_cast<quint32>(entry.level)));
        return;
    }
    list.append(entry);
}

void VLUrlProvider::mergeArrayTo(const VLUrlDataList &entries, VLUrlDataList &list)
{
    for (const VLUrlData &entry : entries)
        mergeObjectTo(entry, list);
}

std::optional<VLUrlDataList> VLUrlProvider::queryFromSearchEngineWithKeyword(
    const QString &keyword, const Abandon &abandon)
{
    // Only exactly "zh-Hans" selects the first template; other languages share the second and pass
    // their code through {LANG}.
    const bool hans = AppUtils::currentPreferredLanguage() == QLatin1String("zh-Hans");
    const QString addressTemplate = VLServiceSettings::stringValue(
        hans ? QStringLiteral("searchSuggestHansTemplate") : QStringLiteral("searchSuggestIntlTemplate"));
    return searchSuggestionsFromWithKeyword(addressTemplate, keyword, abandon);
}

// Braces in the inserted texts are escaped, so a keyword that itself contains "{LANG}" is sent as
// typed and not expanded.
QString VLUrlProvider::suggestionAddressWithTemplate(
    const QString &addressTemplate, const QString &keyword, const QString &language)
{
    QString address = addressTemplate;
    address.replace(QStringLiteral("{LANG}"), queryComponent(language));
    address.replace(QStringLiteral("{SEARCH_TERMS}"), queryComponent(keyword));
    return address;
}

std::optional<VLUrlDataList> VLUrlProvider::searchSuggestionsFromWithKeyword(
    const QString &addressTemplate, const QString &keyword, const Abandon &abandon)
{
    if (VLIsBlank(addressTemplate) || VLIsBlank(keyword))
        return std::nullopt;
    // The address is already escaped and is parsed as such, so "%26" is not escaped again. Strict
    // mode turns a malformed template into an invalid address instead of correcting it, and
    // nothing is sent.
    const QUrl url = QUrl::fromEncoded(suggestionAddressWithTemplate(addressTemplate.trimmed(), keyword,
                                           AppUtils::currentPreferredLanguage())
                                           .toUtf8(),
        QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Blocks the calling thread until the answer, the time limit or the abandon callback ends the
    // request.
    const std::optional<QByteArray> body = VLBlockingFetch::get(url, suggestionTimeoutMs, abandon);
    if (!body)
        return std::nullopt;
    return suggestionsFromAnswer(*body);
}

// For the body ["we", ["weather", "web"]] two entries result, titled "weather" and "web". An empty
// word list gives nullopt, but a list holding no text at all gives an empty list, so callers have
// to expect both.
std::optional<VLUrlDataList> VLUrlProvider::suggestionsFromAnswer(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        return std::nullopt;
    const QJsonArray answer = document.array();
    if (answer.size() < 2 || !answer.at(1).isArray() || answer.at(1).toArray().isEmpty())
        return std::nullopt;
    const QString search = VLLocalizedString(QStringLiteral("url_suggestion_search"));
    VLUrlDataList list;
    for (const QJsonValue &word : answer.at(1).toArray()) {
        if (!word.isString())
            continue;
        VLUrlData entry;
        entry.title = word.toString();
        entry.type = VLUrlData::SearchSuggestion;
        // Level 5 sorts behind the address levels 2 to 4 used here.
        entry.level = 5;
        entry.description = search + QStringLiteral(" \"") + entry.title + QLatin1Char('"');
        // These entries have no address, so they never count as equal: the words stay in the
        // service's order, repeats included.
        mergeObjectTo(entry, list);
    }
    return list;
}

// Only the title is set. Without an address the entry is never merged with another, so calling
// this twice with the same text lists it twice.
void VLUrlProvider::appendAutoCompleteUrlToArray(const QString &url, VLUrlDataList &list)
{
    VLUrlData entry;
    entry.title = url;
    entry.type = VLUrlData::Completion;
    entry.level = 1;
    mergeObjectTo(entry, list);
}

// Tries the cases in order: an unfinished scheme, a scheme with nothing after it, then a host with
// or without a known ending. The text is lower-cased first, so the completions are lower case as
// well. The variants ending in ".cn" are added only when the locale's country is CN.
void VLUrlProvider::addAutoCompleteUrlWithKeywordIntoArray(const QString &keyword, VLUrlDataList &list)
{
    const QString t = keyword.toLower();
    if (VL_Regex::matches(t, QStringLiteral("h|ht|htt|http(s)?(:|:/)?"))) {
        if (t.startsWith(QLatin1String("https"))) {
            appendAutoCompleteUrlToArray(QStringLiteral("https://"), list);
        } else {
            appendAutoCompleteUrlToArray(QStringLiteral("http://"), list);
            appendAutoCompleteUrlToArray(QStringLiteral("http://www."), list);
        }
        return;
    }
    if (t.endsWith(QLatin1String("://"))) {
        appendAutoCompleteUrlToArray(t + QStringLiteral("www."), list);
        return;
    }
    QString host;
    QString address;
    if (t.startsWith(QLatin1String("http://"))) {
        host = t.mid(7);
        address = t;
    } else if (t.startsWith(QLatin1String("https://"))) {
        host = t.mid(8);
        address = t;
    } else {
        host = t;
        address = QStringLiteral("http://") + t;
    }
    const bool cn = AppUtils::localeCountryCode() == QLatin1String("CN");
    // An empty keyword ends here, since the pattern needs at least one letter or digit.
    if (!VL_Regex::matches(host, QStringLiteral("[0-9A-Za-z][0-9A-Za-z_\\-\\.]*")))
        return;
    auto withoutTrailingDot = [](QString text) {
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text;
    };
    // Holds while the host contains none of ".com", ".cn", ".net" and "/", so there is still an
    // ending to offer.
    if (VL_Regex::matches(host, QStringLiteral("^((?!(\\.com\\.?|\\.cn\\.?|\\.net\\.?|/)).)*$"))) {
        if (host.endsWith(QLatin1String(".c"))) {
            appendAutoCompleteUrlToArray(address + QStringLiteral("om"), list);
            if (cn) {
                appendAutoCompleteUrlToArray(address + QStringLiteral("n"), list);
                appendAutoCompleteUrlToArray(address + QStringLiteral("om.cn"), list);
            }
        } else if (host.endsWith(QLatin1String(".co"))) {
            appendAutoCompleteUrlToArray(address + QStringLiteral("m"), list);
            if (cn)
                appendAutoCompleteUrlToArray(address + QStringLiteral("m.cn"), list);
        } else if (VL_Regex::matches(host, QStringLiteral("^w([w]{0,2})?"))) {
            appendAutoCompleteUrlToArray(
                address.left(address.size() - host.size()) + QStringLiteral("www."), list);
        } else if (VL_Regex::matches(host, QStringLiteral("^[0-9a-z].*"))) {
            const QString base = withoutTrailingDot(address);
            appendAutoCompleteUrlToArray(base + QStringLiteral(".com"), list);
            if (cn) {
                appendAutoCompleteUrlToArray(base + QStringLiteral(".cn"), list);
                appendAutoCompleteUrlToArray(base + QStringLiteral(".com.cn"), list);
            }
        }
        return;
    }
    if (VL_Regex::matches(host, QStringLiteral(".*(\\.com)(\\.?)$")) && !host.contains(QLatin1Char('/'))
        && cn)
        appendAutoCompleteUrlToArray(withoutTrailingDot(address) + QStringLiteral(".cn"), list);
}
