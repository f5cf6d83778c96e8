#pragma once

class VLWebView;

// The feedback page of the maker's service. Until that service is part of the build no page is
// recognised as the feedback page, so nothing is filled in.
class VLFeedBack {
public:
    // Fills the hidden fields of the feedback form when the web view shows the feedback page.
    static void javaScriptForFeedBack(VLWebView *webView);
};
