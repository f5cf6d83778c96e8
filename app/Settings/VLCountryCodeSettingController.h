#pragma once

#include "app/Base/VLCountryCodeController.h"

class VLSettingsTable;

// The country list in the settings panel's look: the rows as one grouped section on the panel's
// background, grey header and row texts, the panel's bar and back button. It behaves as
// VLCountryCodeController does. GUI thread.
class VLCountryCodeSettingController : public VLCountryCodeController {
    Q_OBJECT
public:
    explicit VLCountryCodeSettingController(QWidget *parent = nullptr);

    VLSettingsTable *tableView() const { return m_table; }

    // The panel's bar in place of the form screens' one.
    void viewWillAppear(bool animated) override;

protected:
    void showCheckMark() override;

private:
    VLSettingsTable *m_table = nullptr;
};
