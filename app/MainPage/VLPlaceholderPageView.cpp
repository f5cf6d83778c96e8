/*
 * Shows a controller's title in grey, centred on a light background; the controller must not be
 * null, as its title is read while the members are built.
 */
#include "app/MainPage/VLPlaceholderPageView.h"

#include "core/Core/KVSubviewController.h"

#include <QLabel>
#include <QVBoxLayout>

VLPlaceholderPageView::VLPlaceholderPageView(KVSubviewController *controller, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(controller->title(), this))
{
    setObjectName(QString::fromLatin1(controller->metaObject()->className()));
    // Without this a plain child widget would not paint the Window colour set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    setPalette(palette);
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    font.setPointSize(20);
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: #888888;"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    // The label is the connection's context, so updates end when it is destroyed.
    connect(controller, &KVSubviewController::titleChanged, m_title, &QLabel::setText);
}

QString VLPlaceholderPageView::shownTitle() const
{
    return m_title->text();
}
