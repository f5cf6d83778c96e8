// Address suggestions while typing: words typed one character at a time into a real offscreen
// address field over a large user database, the suggestion service answering after 300 ms. Per
// character, the time from the key to the installed address list (p50, p95), beside a plain
// SQLite query (LIKE '%k%' on url or title, ORDER BY visits DESC LIMIT 20) on the same data and
// keys in the same run. Two data sets: the full 200-row history with 100,000 bookmarks, and the
// same with 100,000 history rows written directly (a stress bound). Before timing, the field's
// list is checked against an in-memory oracle of the ranking rules on random keys.
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Address/VLUrlProvider.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "core/VLCoreClasses.h"
#include "platform/VLProgramEnd.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeSearchSuggestions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBookmarks = 100000;
constexpr int kHistory = 200;
// These rows are added to the first kHistory rows and do not replace them, so the second data set
// holds 100,200.
constexpr int kStressHistory = 100000;
constexpr int kTopSites = 100;
constexpr int kOracleKeys = 300;
constexpr int kWords = 40;
// The plain query in typeWords() has its LIMIT 20 written out, so a change here must be made there
// too for the two sides to stay comparable.
constexpr int kMaximum = 20;

const char *const kSyllables[]
    = { "ba", "ko", "ri", "ne", "tu", "sa", "mi", "lo", "pe", "da", "gu", "fi", "zo", "he", "wa", "xi", "yu",
          "ca", "vo", "je", "qua", "ster", "on", "al", "ex", "ing", "net", "pro", "web", "news" };

struct Row {
    QString url;
    QString title;
    int visits;
};

QRandomGenerator &rng()
{
    // One generator with a fixed seed feeds all the data, keys and words, so every run sees the
    // same ones. An extra draw anywhere changes everything drawn after it.
    static QRandomGenerator generator(20261214);
    return generator;
}

// Joins syllables drawn with repetition, such as "ba" + "ster" = "baster". The result is
// lower-case ASCII, which the key clicks in typeWords() and the case handling in the oracle depend
// on.
QString word(int syllables)
{
    QString text;
    for (int i = 0; i < syllables; ++i)
        text += QLatin1String(kSyllables[rng().bounded(int(std::size(kSyllables)))]);
    return text;
}

// Distinct visit counts with a long tail: most rows have few visits, a few have very many.
std::vector<int> skewedVisits(int count, int offset)
{
    std::vector<int> visits(count);
    // The term i grows by one each step and the cubic term never falls, so all values differ. For
    // 200 rows the divisor is 40000 / 50 + 1 = 801: i = 10 gives offset + 11, i = 199 gives offset
    // + 199 + 9838. The cube needs 64 bits, as it reaches about 10^15 for 100,000 rows.
    for (int i = 0; i < count; ++i)
        visits[i] = offset + i + static_cast<int>((qint64(i) * i * i) / (qint64(count) * count / 50 + 1));
    // Shuffled so that the insertion order says nothing about the visits. The separate generator
    // leaves the sequence of rng() untouched.
    std::shuffle(visits.begin(), visits.end(), std::mt19937(count + offset));
    return visits;
}

std::vector<Row> makeRows(int count, int offset)
{
    const std::vector<int> visits = skewedVisits(count, offset);
    std::vector<Row> rows;
    rows.reserve(count);
    const char *const tlds[] = { ".com", ".net", ".org", ".cn" };
    for (int i = 0; i < count; ++i) {
        const QString host = (rng().bounded(3) ? QStringLiteral("www.") : word(1) + QLatin1Char('.'))
            + word(2) + QLatin1String(tlds[rng().bounded(4)]);
        const QString path = rng().bounded(2) ? QLatin1Char('/') + word(2) : QStringLiteral("/");
        rows.push_back(
            { (rng().bounded(4) ? QStringLiteral("https://") : QStringLiteral("http://")) + host + path,
                word(2) + QLatin1Char(' ') + word(1), visits[i] });
    }
    return rows;
}

void insertRows(const QString &table, const std::vector<Row> &rows)
{
    const QString sql = table == QLatin1String("bookmarks")
        ? QStringLiteral("INSERT INTO bookmarks (url, title, visits, type, parent) VALUES (?, ?, ?, 1, 0)")
        : QStringLiteral("INSERT INTO history (url, title, visits) VALUES (?, ?, ?)");
    // A single transaction, since up to 100,000 rows are inserted in one call.
    VLDatabaseUtils::currentUserDatabaseQueue()->inTransaction([&](VLDatabase *db, bool *) {
        for (const Row &row : rows)
            db->executeUpdate(sql, { row.url, row.title, row.visits });
    });
}

QJsonArray makeTopSites()
{
    QJsonArray sites;
    for (int i = 0; i < kTopSites; ++i) {
        // The keywords are separated by "; ", as in "ba; kori", which is why the oracle trims each
        // part after splitting at the semicolon.
        sites.append(
            QJsonObject { { "url", QStringLiteral("https://www.") + word(2) + QStringLiteral(".com/") },
                { "title", word(2) }, { "keywords", word(1) + QStringLiteral("; ") + word(2) } });
    }
    return sites;
}

// The ranking rules over rows in memory, for keys of lower-case letters, digits and dots.
class Oracle {
public:
    // These must hold the same rows as the database tables and the top sites file; main() extends
    // history here when it inserts the stress rows.
    std::vector<Row> bookmarks;
    std::vector<Row> history;
    QJsonArray topSites;

    // Gathers candidates by level: host matches in bookmarks and history (2), top sites (3), then
    // matches anywhere in the address (4). Levels 3 and 4 are consulted only while fewer than
    // kMaximum entries are in the list. Merging and comparing use the program's own
    // mergeObjectTo() and compare(), so the check covers what is gathered and when, not those two.
    VLUrlDataList query(const QString &k) const
    {
        VLUrlDataList list;
        auto fromRows = [&](const std::vector<Row> &rows, bool bookmark, int level, auto match) {
            std::vector<const Row *> hits;
            for (const Row &row : rows) {
                if (match(row))
                    hits.push_back(&row);
            }
            // Visit counts are distinct within each table, so the unstable sort still has only one
            // result and the cut at kMaximum is well defined.
            std::sort(
                hits.begin(), hits.end(), [](const Row *a, const Row *b) { return a->visits > b->visits; });
            for (size_t i = 0; i < hits.size() && i < size_t(kMaximum); ++i) {
                VLUrlData entry;
                entry.url = hits[i]->url;
                entry.title = hits[i]->title;
                entry.description = entry.url;
                // A bookmark counts five visits more than it has: 10 becomes 15. This is added
                // after the best rows were picked, so it affects only the ranking against other
                // entries.
                entry.visitCount = quint32(hits[i]->visits + (bookmark ? 5 : 0));
                entry.level = level;
                VLUrlProvider::mergeObjectTo(entry, list);
            }
        };
        const QString dot = QLatin1Char('.') + k;
        const QString scheme = QStringLiteral("://") + k;
        auto hostStart = [&](const Row &row) {
            const QString url = row.url.toLower();
            return url.contains(dot) || url.contains(scheme);
        };
        fromRows(bookmarks, true, 2, hostStart);
        // History rows need at least 5 visits here, but not at level 4. With the offsets used in
        // main() the counts start at 100,000, so the limit turns no row away in this data.
        fromRows(history, false, 2, [&](const Row &row) { return row.visits >= 5 && hostStart(row); });
        if (list.size() < kMaximum) {
            // Two passes put every site found by its address ahead of those found by keyword. The
            // size is not tested again inside, so the list may grow past kMaximum until the final
            // cut.
            for (int pass = 0; pass < 2; ++pass) {
                for (const QJsonValue &value : topSites) {
                    const QJsonObject site = value.toObject();
                    const QString url = site.value("url").toString();
                    VLUrlData entry;
                    entry.url = url;
                    entry.description = url;
                    entry.title = site.value("title").toString();
                    entry.level = 3;
                    if (pass == 0 && (url.contains(dot) || url.contains(scheme)))
                        VLUrlProvider::mergeObjectTo(entry, list);
                    // Every string starts with the empty string, so without this test an empty key
                    // would match every keyword.
                    if (pass == 1 && !k.isEmpty()) {
                        for (const QString &w : site.value("keywords").toString().split(';')) {
                            if (w.trimmed().startsWith(k))
                                VLUrlProvider::mergeObjectTo(entry, list);
                        }
                    }
                }
            }
        }
        // Rows already found at level 2 contain the key as well and come up again here;
        // mergeObjectTo() is left to deal with them.
        if (list.size() < kMaximum) {
            auto contains = [&](const Row &row) { return row.url.toLower().contains(k); };
            fromRows(bookmarks, true, 4, contains);
            fromRows(history, false, 4, contains);
        }
        // Entries that compare equal keep the order in which they were merged, so the sequence of
        // the steps above is part of the expected result. The cut comes after the sort, so that
        // the lowest ranked entries are the ones dropped.
        std::stable_sort(list.begin(), list.end(),
            [](const VLUrlData &a, const VLUrlData &b) { return a.compare(b) < 0; });
        if (list.size() > kMaximum)
            list.resize(kMaximum);
        return list;
    }
};

// One line per entry in list order, so comparing two of these strings compares the ranking as well
// as the fields, and a mismatch can be printed as it is.
QString describe(const VLUrlDataList &list)
{
    QStringList parts;
    for (const VLUrlData &entry : list)
        parts << QStringLiteral("%1|%2|%3|%4")
                     .arg(entry.url, entry.title)
                     .arg(entry.level)
                     .arg(entry.visitCount);
    return parts.join('\n');
}

QString randomKey()
{
    QString key = QLatin1String(kSyllables[rng().bounded(int(std::size(kSyllables)))]);
    // Keeps between one and all of the syllable's letters, never none: "ster" gives "s", "st",
    // "ste" or "ster".
    return key.left(1 + rng().bounded(key.size()));
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: for 10 values p = 0.95 gives 0.95 * 9 + 0.5 = 9.05, so
    // index 9, and p = 0.5 gives index 5.
    const size_t index = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Both vectors get one entry per typed character, in the same order.
struct Timings {
    std::vector<double> field;
    std::vector<double> baseline;
};

Timings typeWords(const QStringList &words)
{
    Timings timings;
    QWidget window;
    auto *field = new VLUrlAddressTextField(&window);
    field->setGeometry(10, 10, 600, 39);
    window.resize(800, 300);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("  the window was not exposed\n");
    field->setFocus();
    QString installed;
    QObject::connect(field, &VLAutoCompleteTextField::filterResultInstalled,
        [&](const QString &text) { installed = text; });
    QElapsedTimer timer;
    for (const QString &w : words) {
        field->clear();
        installed.clear();
        for (const QChar ch : w) {
            timer.start();
            QTest::keyClick(field, ch.toLatin1());
            // Read back from the field, so that the wait and the plain query use exactly the text
            // the field holds after the key.
            const QString expected = field->text();
            // Results installed for an earlier, shorter text do not end the wait. A character
            // whose list never arrives is recorded with the 5 seconds or more it took.
            while (installed != expected && timer.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            timings.field.push_back(timer.nsecsElapsed() / 1e6);
            // The plain query on the same key, outside the field's time.
            timer.start();
            const QString pattern = QLatin1Char('%') + expected + QLatin1Char('%');
            // The baseline for a character is both queries together, one per table, with their
            // rows thrown away.
            for (const char *table : { "bookmarks", "history" }) {
                VLDatabaseUtils::currentUserDatabaseQueue()->rowSetForQuery(
                    QStringLiteral(
                        "SELECT * FROM %1 WHERE url LIKE ? OR title LIKE ? ORDER BY visits DESC LIMIT 20")
                        .arg(QLatin1String(table)),
                    { pattern, pattern });
            }
            timings.baseline.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    return timings;
}

bool checkOracle(const Oracle &oracle)
{
    int mismatches = 0;
    for (int i = 0; i < kOracleKeys; ++i) {
        const QString key = randomKey();
        // Asks the provider directly, without the field or its event loop.
        const QString got = describe(VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(key, kMaximum));
        const QString want = describe(oracle.query(key));
        // The counter is raised only when the texts differ, and only the first three mismatches
        // are printed in full.
        if (got != want && ++mismatches <= 3)
            std::printf("  oracle mismatch for \"%s\":\n--- got\n%s\n--- want\n%s\n", qPrintable(key),
                qPrintable(got), qPrintable(want));
    }
    std::printf("  oracle: %d of %d random keys match\n", kOracleKeys - mismatches, kOracleKeys);
    return mismatches == 0;
}

void report(const char *name, const Timings &t)
{
    const double f50 = percentile(t.field, 0.5), f95 = percentile(t.field, 0.95);
    const double b50 = percentile(t.baseline, 0.5), b95 = percentile(t.baseline, 0.95);
    std::printf("%-34s chars %zu  field p50 %7.2f ms  p95 %7.2f ms | plain LIKE p50 %7.2f ms  p95 %7.2f ms | "
                "ratio p50 %.2f  p95 %.2f\n",
        name, t.field.size(), f50, f95, b50, b95, b50 > 0 ? f50 / b50 : 0, b95 > 0 ? f95 / b95 : 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("VL_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    VLCoreClasses::registerClasses();
    VLPreferences::sharedInstance()->loadPreferences();

    VLFakeSearchSuggestions fake;
    if (!fake.start())
        return 1;
    // Far longer than a list should take to appear, so a field that waited for the service would
    // show it clearly in its times.
    fake.setDelayMs(300);
    fake.setDefaultWords({ QStringLiteral("one"), QStringLiteral("two") });
    // Both templates are redirected before any field exists, so that typing asks the local fake.
    VLServiceSettings::setOverride(QStringLiteral("searchSuggestIntlTemplate"), fake.intlTemplate());
    VLServiceSettings::setOverride(QStringLiteral("searchSuggestHansTemplate"), fake.hansTemplate());

    Oracle oracle;
    oracle.bookmarks = makeRows(kBookmarks, 0);
    // The offsets 100,000 here and 200,000 for the stress rows keep the two history sets apart:
    // the first ends at 110,037. Visit counts thus stay distinct in the joined history, as the
    // oracle's sort needs.
    oracle.history = makeRows(kHistory, kBookmarks);
    oracle.topSites = makeTopSites();
    insertRows(QStringLiteral("bookmarks"), oracle.bookmarks);
    insertRows(QStringLiteral("history"), oracle.history);
    QFile topSites(QDir(AppUtils::configurationFilePath()).filePath(QStringLiteral("topsites.json")));
    if (!topSites.open(QIODevice::WriteOnly))
        return 1;
    topSites.write(QJsonDocument(QJsonObject { { "topsites", oracle.topSites } }).toJson());
    // Closing flushes the file, so it is complete before the first query.
    topSites.close();

    QStringList words;
    for (int i = 0; i < kWords; ++i)
        words << word(2 + rng().bounded(2));

    bool ok = true;
    std::printf("200 history rows, 100,000 bookmarks, %d top sites\n", kTopSites);
    // The check stands on the left of && so that it runs even when an earlier one has failed; the
    // same holds for the stress check below.
    ok = checkOracle(oracle) && ok;
    report("typing (full history)", typeWords(words));

    const std::vector<Row> stress = makeRows(kStressHistory, 2 * kBookmarks);
    insertRows(QStringLiteral("history"), stress);
    oracle.history.insert(oracle.history.end(), stress.begin(), stress.end());
    std::printf("100,200 history rows, 100,000 bookmarks (stress bound)\n");
    ok = checkOracle(oracle) && ok;
    // The same words as in the first round, so the two reports differ by the history size and not
    // by the keys.
    report("typing (stress history)", typeWords(words));

    fake.stop();
    VLSingleton::cleanup();
    return VLProgramEnd::end(ok ? 0 : 2);
}
