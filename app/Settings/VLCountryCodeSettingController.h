#pragma once

#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

class VLButton;
class VLSettingsTable;

// The side panel's list of the user's own country for dialling codes: twenty countries, the one
// whose code is stored under "vl4browser_settings.countryCode" checked. Choosing a country stores
// its code (digits, no "+") at once and moves the check; back leaves. GUI thread.
class VLCountryCodeSettingController : public QWidget {
    Q_OBJECT
public:
    explicit VLCountryCodeSettingController(QWidget *parent = nullptr);

    // The countries in the list's order: the name shown and the code stored.
    static QVector<QPair<QString, QString>> countryCodes();

    VLSettingsTable *tableView() const { return m_table; }
    VLButton *backButton() const { return m_backButton; }
    QString prefCountryCode() const { return m_prefCountryCode; }

    void didSelectRow(int row);
    void back();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reloadData();

    QVector<QPair<QString, QString>> m_countryCode;
    QString m_prefCountryCode;
    VLSettingsTable *m_table = nullptr;
    VLButton *m_backButton = nullptr;
};
