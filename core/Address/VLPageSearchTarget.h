#pragma once

#include <QString>

class QWidget;

// What the find bars need of the page shown: find and step through matches of a term, remove the
// highlights, and the view the bottom bar sits on. The page writes its counter text back into the
// bars (setCounterText). Main thread.
class VLPageSearchTarget {
public:
    virtual ~VLPageSearchTarget() = default;
    virtual void beginSearch(const QString &term) = 0;
    virtual void searchGoAhead(const QString &term) = 0;
    virtual void searchGoBack(const QString &term) = 0;
    virtual void dismissWebSearchView() = 0;
    virtual QWidget *pageView() const = 0;
};
