#pragma once

#include "core/Utils/VLSingleton.h"

class VLAlertView;

// What the exporter asks of the application: the two alerts it shows. Each call returns a new
// alert that the exporter owns (an alert deletes itself once answered).
class VLGuestDataExporterDelegate {
public:
    virtual ~VLGuestDataExporterDelegate() = default;
    virtual VLAlertView *getExprotConfirmAlertView() = 0;
    virtual VLAlertView *getExprotResultAlertView() = 0;
};

// Copies the guest's quick-access tiles and bookmarks to a newly signed-in user, after asking.
// Until sign-in is part of the build nobody signs in, so it only keeps its delegate. Main thread
// only.
class VLGuestDataExporter : public VLSingleton {
    VL_SINGLETON(VLGuestDataExporter)
public:
    // Not owned; whoever sets it clears it before it goes.
    void setGuestDataExporterDelegate(VLGuestDataExporterDelegate *delegate) { m_delegate = delegate; }
    VLGuestDataExporterDelegate *guestDataExporterDelegate() const { return m_delegate; }

private:
    VLGuestDataExporter() = default;
    ~VLGuestDataExporter() override = default;
    VLGuestDataExporterDelegate *m_delegate = nullptr;
};
