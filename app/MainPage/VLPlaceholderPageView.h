#pragma once

#include <QWidget>

class KVSubviewController;
class QLabel;

// The view of a page whose screen belongs to a part of the browser not in the build yet: an empty
// page that shows its controller's title, kept up to date.
class VLPlaceholderPageView : public QWidget {
    Q_OBJECT
public:
    explicit VLPlaceholderPageView(KVSubviewController *controller, QWidget *parent = nullptr);

    QString shownTitle() const;

private:
    QLabel *m_title = nullptr;
};
