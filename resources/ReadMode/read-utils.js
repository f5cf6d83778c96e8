// Helpers of the article extractor. They run in the browser's own script world, so the page can
// neither see nor replace them.
var vlRead = {
    article: null,
    text: function (node) {
        return (node.textContent || '').replace(/\s+/g, ' ').trim();
    },
    absolute: function (href) {
        try {
            return new URL(href, document.baseURI).href;
        } catch (e) {
            return '';
        }
    },
    isWeb: function (href) {
        return /^https?:\/\//i.test(href);
    },
    nextWords: ['next', 'next page', 'next \u00bb', 'next \u203a', 'next >', '\u4e0b\u4e00\u9875']
};
