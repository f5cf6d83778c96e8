#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The public search engines' suggestion services behind the two template settings: "/su" (term
// in "wd") and "/complete/search" (term in "q", language in "hl") both answer the open suggestion
// form, a JSON array of the query and the list of words, from a table the test sets. It records
// the decoded terms and languages, and misbehaves on request.
class VLFakeSearchSuggestions : public VLFakeHttpServer {
public:
    enum class Answer { Words, Status500, NotJson, OneElement, EmptyList, Stall };

    VLFakeSearchSuggestions();

    // Templates for the two settings, pointing at this fake.
    QString hansTemplate() const;
    QString intlTemplate() const;

    void setWords(const QString &term, const QStringList &words);
    // Words for any term the table lacks (default: none, an empty list).
    void setDefaultWords(const QStringList &words);
    void setAnswer(Answer answer);
    void setDelayMs(int ms);

    QStringList terms() const; // decoded, in order of arrival
    QStringList languages() const;

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;

private:
    mutable std::mutex m_stateMutex;
    QMap<QString, QStringList> m_words;
    QStringList m_defaultWords;
    Answer m_answer = Answer::Words;
    int m_delayMs = 0;
    QStringList m_terms;
    QStringList m_languages;
};
