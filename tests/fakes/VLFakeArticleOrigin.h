#pragma once

#include "tests/fakes/VLFakeWebOrigin.h"

// The web origin with articles for read mode (an <article> element, the next page by rel="next"):
//   /a/1 -> /a/2 -> /a/3      a three-page article ("First page", "Second page", "Third page")
//   /plain                   a page that is no article
//   /a/broken                an article whose next page (/a/fail) answers 500
//   /a/iframe                an article holding an inner frame (/page.html)
//   /a/link                  an article with a plain link (#plain to /page.html) and a "vl-newtab"
//                            link (#tagged to "vl-newtab:/echo")
//   /a/hostile               an article whose next page is a "javascript:" address, with quote-breaking
//                            text, a script, an event handler and a "javascript:" link inside
class VLFakeArticleOrigin : public VLFakeWebOrigin {
public:
    VLFakeArticleOrigin();

    // The article page: title, paragraph text (repeated to article length), next page, extra HTML.
    static QByteArray articlePage(const QByteArray &title, const QByteArray &text, const QByteArray &next,
        const QByteArray &extra = {});
};
