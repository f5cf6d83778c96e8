#pragma once

#include "app/MainPage/VLTabSheet.h"

#include <QUrl>

class QLabel;
class QPushButton;

// What a tab shows when its page could not be loaded: the address, the reason in words and a
// button that tries again. Laid over the tab's page until the next load starts.
class VLLoadErrorView : public VLTabCover {
    Q_OBJECT
public:
    explicit VLLoadErrorView(QWidget *tab);

    void showError(const QUrl &address, const QString &reason);
    QUrl address() const { return m_address; }
    QLabel *addressLabel() const { return m_addressLabel; }
    QLabel *reasonLabel() const { return m_reasonLabel; }
    QPushButton *retryButton() const { return m_retryButton; }

signals:
    void retryRequested(const QUrl &address);

protected:
    void paintEvent(QPaintEvent *event) override;
    void coverResized() override;

private:
    void elideAddress();

    QUrl m_address;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_addressLabel = nullptr;
    QLabel *m_reasonLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
};
