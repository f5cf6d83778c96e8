// The extractor's answer as JSON text: code 1 and the article, or code 0 for a page that is none.
(function () {
    var article = vlRead.article;
    if (!article)
        return JSON.stringify({ code: 0 });
    return JSON.stringify({
        code: 1,
        title: article.title,
        content: encodeURIComponent(article.html),
        next_page_url: article.next || 'null'
    });
})();
