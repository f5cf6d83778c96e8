#pragma once

#include "app/Base/VLBaseViewController.h"
#include "core/Account/VLAccountEngine.h"

#include <QPair>
#include <QPointer>
#include <QVariantMap>
#include <QVector>

class QLineEdit;
class QListWidget;
class VLButton;

// Mobile sign-up, step 1: the country (preset from the service's guess unless the user picked
// one) and the number; asks for a verify code, then a 60-second countdown keeps the code button
// off. The countdown and the number live in the account engine, so coming back shows them again.
// Return in the number field asks for a code only while the button may be pressed. GUI thread.
class VLRegisterPhoneViewController : public VLBaseViewController, public VLTimerRepeatsDelegate {
    Q_OBJECT
public:
    explicit VLRegisterPhoneViewController(QWidget *parent = nullptr);
    ~VLRegisterPhoneViewController() override;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void getVerifyCodeButtonClick();
    void handleResult(const QVariantMap &result);
    void chooseCountryButtonClick();
    void didReceiveData(const QVariantMap &result);
    void selectPickerItemByName(const QString &name);
    void setCountryButtonTitle(const QString &title);
    void leftSeconds(int seconds) override;
    void gotoNextController();
    bool textFieldShouldReturn(QLineEdit *field);

    // The country table: display name and dialling code, in the picker's order.
    static QVector<QPair<QString, QString>> countryTable();
    // The local check of a number for a dialling code: the failure text's key, or null.
    static QString validationFailureKey(const QString &number, const QString &countryCode);
    QString selectedCountryCode() const;

    QLineEdit *phoneNum() const { return m_phoneNum; }
    VLButton *getVerifyCodeBtn() const { return m_getVerifyCodeBtn; }
    VLButton *chooseCountryBtn() const { return m_chooseCountryBtn; }
    QListWidget *countryPicker() const { return m_countryPicker; }
    bool userChoosedCountry() const { return m_userChoosedCountry; }
    QWidget *goOnButton() const { return m_goOn; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVector<QPair<QString, QString>> m_countryCode;
    QWidget *m_topBg = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_textBg = nullptr;
    QWidget *m_triangle = nullptr;
    QWidget *m_splitLine = nullptr;
    VLButton *m_chooseCountryBtn = nullptr;
    QLineEdit *m_phoneNum = nullptr;
    VLButton *m_getVerifyCodeBtn = nullptr;
    QListWidget *m_countryPicker = nullptr;
    QPointer<QWidget> m_goOn;
    bool m_userChoosedCountry = false;
};
