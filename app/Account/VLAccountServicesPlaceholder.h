#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

// Stand-ins for the account services that are built beside these screens (sign-up, verify codes,
// country, avatar upload, the guest-data offer), with their signatures. Each request answers a
// failed request ({"result": false, "errorSource": 2}) on a later turn of the main loop; the
// offer calls do nothing. Main thread.
namespace VLAccountServicesPlaceholder {

using ResultBlock = std::function<void(const QVariantMap &)>;

void signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(const QString &account,
    const QString &password, const QString &countryCode, const QString &verifyCode, ResultBlock result);
void getVerifyCodeWithMobileCountryCodeResult(
    const QString &mobile, const QString &countryCode, ResultBlock result);
void getCountryNameWithResult(ResultBlock result);
void replaceAvatarWithImageResult(const QByteArray &jpeg, ResultBlock result);
void guestDataExporterSetup();
void guestDataExporterDestroy();

} // namespace VLAccountServicesPlaceholder
