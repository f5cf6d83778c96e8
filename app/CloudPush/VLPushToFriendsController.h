#pragma once

#include "app/Base/VLBaseViewController.h"
#include "core/CloudApp/CloudResult.h"
#include "platform/VLContactPicker.h"
#include "platform/VLProgressHUD.h"
#include "platform/VLTokenField.h"

#include <QPointer>
#include <QStringList>

class QPlainTextEdit;
class VLNavigationController;
class VLPerson;
class VLProgressHUD;
class VLPushToFriendsSender;

// The people form: up to five recipients (e-mail addresses or mobile numbers, typed or picked
// from a contacts file) and a short message, sent through the sender that opened it (the send-to
// target).
// Mobile numbers go out as the user's country code (the setting "vl4browser_settings.countryCode"),
// "-" and the national number; when one is needed and none is stored, an alert leads to the
// country list. Progress and outcome show in a status panel over the form; a success or failure
// status goes by itself after a second. Main thread only.
class VLPushToFriendsController : public VLBaseViewController, public VLTokenFieldDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxRecipients = 5;
    static constexpr int kMaxMessageLength = 30; // UTF-16 units

    explicit VLPushToFriendsController(QWidget *parent = nullptr);
    ~VLPushToFriendsController() override;

    // Makes the form, puts it in a navigation stack and presents that as a sheet over the
    // sender's browser view. From then on the form owns the sender: it goes with the form.
    static VLPushToFriendsController *present(VLPushToFriendsSender *sender);

    VLPushToFriendsSender *cloudPush() const { return m_cloudPush; }
    void setCloudPush(VLPushToFriendsSender *sender);

    // Closes the form (and its sheet); the form, its stack and the sender go.
    void back();
    // The send button: checks recipients, country code and message, then sends. Does nothing
    // while a send waits for its answer.
    void send();
    // The outcome of a send: Ok (the form closes), the sending limit, or another failure.
    void handleSendResult(const CloudResult &result);

    // The message that goes with the send: the editor's text, or null when there is none (blank,
    // or only the hint text the editor shows while empty; the hint followed by text gives that
    // text).
    QString message() const;
    // The addresses the share service gets for the current recipients, in token order.
    QStringList convertToFinalAddress() const;
    // The recipients whose number carries another country's prefix, in token order.
    QStringList hasOtherCountryMobiles() const;

    // The contact button: the contacts picker, or a refusal with five recipients already.
    void showContactsPicker();

    VLTokenField *tokenField() const { return m_tokenField; }
    QPlainTextEdit *messageView() const { return m_messageView; }
    VLContactPicker *contactPicker() const { return m_picker; }
    // The status panel last shown (null once it has gone); isSpinning() while a send waits.
    VLProgressHUD *progressHUD() const { return m_hud; }
    bool isSpinning() const;

    bool tokenFieldWillAddToken(VLTokenField *field, VLToken *token) override;
    void tokenFieldDidAddToken(VLTokenField *field, VLToken *token) override;
    bool tokenFieldWillRemoveToken(VLTokenField *field, VLToken *token) override;

private:
    QList<VLPerson> persons() const;
    QString countryCode() const;
    bool needsCountryCode() const;
    void showCountryCodeAlert();
    void contacts();
    void propertySelected(int cardIndex, VLContactPicker::Property property, int identifier);
    VLNavigationController *navigation() const;

    enum class Status { Spinner, Success, Failure };
    // over: where the panel shows, when not over the form (or the picker while it is up).
    void showStatus(Status status, const char *key, QWidget *over = nullptr);
    void showFailure(const char *key) { showStatus(Status::Failure, key); }

    VLTokenField *m_tokenField = nullptr;
    QPlainTextEdit *m_messageView = nullptr;
    QPointer<VLContactPicker> m_picker;
    QPointer<VLProgressHUD> m_hud;
    QPointer<VLPushToFriendsSender> m_cloudPush;
    bool m_spinning = false;
    bool m_closing = false;
};
