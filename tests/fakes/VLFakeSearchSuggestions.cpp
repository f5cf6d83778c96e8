/*
 * Answers two suggestion paths with a JSON array that starts with the query term and, in the
 * normal mode, continues with a word list from a table. The setters, the readers and handle()
 * share one mutex, so a test can change the table or the answer mode while requests are served; a
 * change takes effect from the next request handled. The term is recorded before the answer is
 * picked, so requests that get a failing answer are recorded too.
 */
#include "tests/fakes/VLFakeSearchSuggestions.h"

#include <QJsonArray>
#include <QJsonDocument>

VLFakeSearchSuggestions::VLFakeSearchSuggestions() = default;

QString VLFakeSearchSuggestions::hansTemplate() const
{
    return baseUrl()
        + QStringLiteral(
            "/su?wd={SEARCH_TERMS}&action=opensearch&ie=utf-8&from=1097d_w1&cb=window.bdsug.sug");
}

QString VLFakeSearchSuggestions::intlTemplate() const
{
    return baseUrl() + QStringLiteral("/complete/search?output=opera&q={SEARCH_TERMS}&hl={LANG}");
}

void VLFakeSearchSuggestions::setWords(const QString &term, const QStringList &words)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_words.insert(term, words);
}

void VLFakeSearchSuggestions::setDefaultWords(const QStringList &words)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_defaultWords = words;
}

void VLFakeSearchSuggestions::setAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_answer = answer;
}

void VLFakeSearchSuggestions::setDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_delayMs = ms;
}

QStringList VLFakeSearchSuggestions::terms() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_terms;
}

QStringList VLFakeSearchSuggestions::languages() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_languages;
}

VLFakeHttpResponse VLFakeSearchSuggestions::handle(const VLFakeHttpRequest &request)
{
    const bool hans = request.path == "/su";
    if (!hans && request.path != "/complete/search")
        return VLFakeHttpResponse::text(404, "not found");
    const QString term
        = request.query.queryItemValue(hans ? QStringLiteral("wd") : QStringLiteral("q"), QUrl::FullyDecoded);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_terms.append(term);
    // Only the "/complete/search" path adds a language, so indexes into languages() and terms() do
    // not line up once both paths have been used.
    if (!hans)
        m_languages.append(request.query.queryItemValue(QStringLiteral("hl"), QUrl::FullyDecoded));

    VLFakeHttpResponse response;
    response.delayMs = m_delayMs;
    response.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    QJsonArray answer { term };
    switch (m_answer) {
    case Answer::Status500:
        response.status = 500;
        response.body = "server error";
        return response;
    case Answer::NotJson:
        response.body = "<html>not json</html>";
        return response;
    // Leaves just the term, as in ["cat"], with no word list after it.
    case Answer::OneElement:
        break;
    case Answer::EmptyList:
        answer.append(QJsonArray());
        break;
    // Builds the same body as Words, but sets the stall at byte 0 of it.
    case Answer::Stall:
        response.stallAfterBodyBytes = 0;
        [[fallthrough]];
    case Answer::Words:
        // The lookup uses the exact decoded term: "a" with the words b and c gives
        // ["a",["b","c"]].
        answer.append(QJsonArray::fromStringList(m_words.value(term, m_defaultWords)));
        break;
    }
    response.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    return response;
}
