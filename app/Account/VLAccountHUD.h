#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QCursor;
class QLabel;
class QTimer;
class VLActivityIndicatorView;

// The notices of the account screens, centred over the screen's window (the sheet): a spinner
// with a text that stays until another notice replaces it and keeps touches from the screen
// beneath (a busy cursor stands for the network indicator); a success and a failure notice that
// also keep touches away; a no-network notice that lets them through. The last three replace
// whatever is shown and go after one second. One notice per window. GUI thread.
class VLAccountHUD : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Spinner, Success, Failure, NoNetwork };

    static void showSpinner(QWidget *over, const QString &text) { show(over, Kind::Spinner, text); }
    static void showSuccess(QWidget *over, const QString &text) { show(over, Kind::Success, text); }
    static void showFailure(QWidget *over, const QString &text) { show(over, Kind::Failure, text); }
    static void showNoNetwork(QWidget *over, const QString &text) { show(over, Kind::NoNetwork, text); }
    static void show(QWidget *over, Kind kind, const QString &text);
    // The notice shown over the widget's window now; null when none.
    static VLAccountHUD *current(const QWidget *over);
    // The pointer while a spinner shows: the program's own picture, which no theme file is read for.
    static const QCursor &busyCursor();

    Kind kind() const { return m_kind; }
    QString text() const;
    QWidget *panel() const { return m_panel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit VLAccountHUD(QWidget *host);
    ~VLAccountHUD() override;
    void present(Kind kind, const QString &text);
    void place();

    QWidget *m_panel = nullptr;
    QLabel *m_icon = nullptr;
    VLActivityIndicatorView *m_spinner = nullptr;
    QLabel *m_label = nullptr;
    QTimer *m_hideTimer = nullptr;
    Kind m_kind = Kind::Spinner;
    bool m_busyCursor = false;
};
