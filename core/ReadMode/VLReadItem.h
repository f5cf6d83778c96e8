#pragma once

#include <QString>

#include <memory>

// The article of one page: where it came from, its title, its HTML (URI-component encoded, as the
// extractor hands it over) and the absolute address of its next page (empty when there is none).
// The reading view empties the content of every page after the first once it has shown it.
class VLReadItem {
public:
    VLReadItem() = default;
    VLReadItem(const QString &url, const QString &title, const QString &content, const QString &nextPageUrl)
        : m_url(url)
        , m_title(title)
        , m_content(content)
        , m_nextPageUrl(nextPageUrl)
    { }

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString content() const { return m_content; }
    void setContent(const QString &content) { m_content = content; }
    QString nextPageUrl() const { return m_nextPageUrl; }
    void setNextPageUrl(const QString &nextPageUrl) { m_nextPageUrl = nextPageUrl; }

private:
    QString m_url;
    QString m_title;
    QString m_content;
    QString m_nextPageUrl;
};

using VLReadItemPtr = std::shared_ptr<VLReadItem>;
