#pragma once

#include <QIcon>
#include <QProxyStyle>

// The application's style: the toolkit's own, with the program's own pictures for the message
// boxes' standard icons (question, information, warning, critical). The toolkit looks those up in
// the desktop's icon theme, reading its index and folders from the disk at the first box, on the
// main thread, while the person waits for the question. install() makes it the application's
// style once, before the first window. GUI thread.
class VLAppStyle : public QProxyStyle {
    Q_OBJECT
public:
    VLAppStyle();

    static void install();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;

private:
    // Drawn at the first box of each kind, in the order of the standard pixmaps.
    mutable QIcon m_messageIcons[4];
};
