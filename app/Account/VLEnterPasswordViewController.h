#pragma once

#include "app/Account/VLSignUpFormController.h"

// Mobile sign-up, step 3: the password; registers the number of step 1 with the code of step 2,
// then signs the new account in with automatic sign-in and the account page follows. GUI thread.
class VLEnterPasswordViewController : public VLSignUpFormController {
    Q_OBJECT
public:
    explicit VLEnterPasswordViewController(QWidget *parent = nullptr);

    void registerButtonClick() override;
    void didReceiveData(const QVariantMap &result);

    QLabel *titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_titleLabel = nullptr;
};
