// Finds the article of the page: an <article>, <main> or role="main" element when the page has
// one, else the block holding the most paragraph text; its title (the first heading in it, else
// the document's title) and the address of the next page (rel="next", else a link reading "next").
(function () {
    var best = null;
    var bestLength = 0;
    document.querySelectorAll('article, main, [role="main"]').forEach(function (node) {
        var length = vlRead.text(node).length;
        if (length > bestLength) {
            best = node;
            bestLength = length;
        }
    });
    if (!best || bestLength < 100) {
        best = null;
        bestLength = 0;
        var scores = new Map();
        document.querySelectorAll('p').forEach(function (p) {
            var parent = p.parentElement;
            if (parent)
                scores.set(parent, (scores.get(parent) || 0) + vlRead.text(p).length);
        });
        scores.forEach(function (score, node) {
            if (score > bestLength) {
                best = node;
                bestLength = score;
            }
        });
        if (bestLength < 400)
            best = null;
    }
    if (!best) {
        vlRead.article = null;
        return;
    }

    var next = '';
    var marked = document.querySelector('a[rel~="next"][href], link[rel~="next"][href]');
    if (marked) {
        next = vlRead.absolute(marked.getAttribute('href'));
    } else {
        document.querySelectorAll('a[href]').forEach(function (a) {
            if (!next && vlRead.nextWords.indexOf(vlRead.text(a).toLowerCase()) >= 0)
                next = vlRead.absolute(a.getAttribute('href'));
        });
    }
    if (!vlRead.isWeb(next) || next === document.location.href)
        next = '';

    var copy = best.cloneNode(true);
    copy.querySelectorAll('script, style, noscript, template, nav, a[rel~="next"]').forEach(function (n) {
        n.remove();
    });
    // Addresses are made absolute: the reading view has no base address of its own.
    copy.querySelectorAll('[href]').forEach(function (n) {
        n.setAttribute('href', vlRead.absolute(n.getAttribute('href')));
    });
    copy.querySelectorAll('[src]').forEach(function (n) {
        n.setAttribute('src', vlRead.absolute(n.getAttribute('src')));
    });
    var heading = best.querySelector('h1, h2');
    vlRead.article = {
        title: heading ? vlRead.text(heading) : document.title,
        html: copy.innerHTML,
        next: next
    };
})();
