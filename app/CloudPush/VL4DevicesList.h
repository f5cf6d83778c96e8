#pragma once

#include "app/Base/VLBrowserHost.h"
#include "core/CloudApp/VLDevice.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QListWidget;

// The panel of the device chooser: a title, the destinations (the user's cloud, other people,
// then the user's registered devices as the cloud facade lists them, or one row that leads to the
// cloud page when there are none) and a cancel button. Rows are VLDevice records; the two fixed
// rows and the no-devices row are made here with their own deviceType. Main thread only.
class DevicesList : public QWidget {
    Q_OBJECT
public:
    using ChooseAction = std::function<void(const VLDevice &device)>;
    using Action = std::function<void()>;

    static const QString kCloudType; // "cloud"
    static const QString kOthersType; // "others"
    static const QString kNoDevicesType; // "no_devices"
    static constexpr int kWidth = 338;
    static constexpr int kHeight = 344;
    static constexpr int kRowHeight = 45;

    // Builds the panel and asks the facade for the devices once.
    explicit DevicesList(QWidget *parent = nullptr);
    ~DevicesList() override;

    void setCloudAction(Action action) { m_cloudAction = std::move(action); }
    void setChooseAtion(ChooseAction action) { m_chooseAtion = std::move(action); }
    void setOthersAction(Action action) { m_othersAction = std::move(action); }
    // Where the no-devices row opens the cloud page; not owned.
    void setBrowser(VLBrowserHost *browser) { m_browser = browser; }

    // Asks the facade for the registered devices; every answer that arrives while the panel lives
    // rebuilds the rows (a list asked twice may answer twice, the second time fresher).
    void reloadAllDevice();
    // The rows in display order, and whether the facade had no device (or did not answer).
    QList<VLDevice> devices() const { return m_devices; }
    bool isDevicesListNull() const { return m_isDevicesListNull; }

    // A row chosen: the cloud (row 0), other people (row 1), a device, or the no-devices row
    // (opens "vl://cloud" in the selected tab and calls nothing); then the chooser is dismissed.
    void didSelectRow(int row);

    // The icon's resource name for a row: by deviceType and online state.
    static QString iconNameForDevice(const VLDevice &device);

    QListWidget *devicesTable() const { return m_devicesTable; }
    QAbstractButton *cancelButton() const { return m_cancelButton; }
    QLabel *titleLabel() const { return m_titleLabel; }

private:
    void showAnswer(const std::optional<QList<VLDevice>> &answer);
    void reloadTable();

    QListWidget *m_devicesTable = nullptr;
    QList<VLDevice> m_devices;
    bool m_isDevicesListNull = false;
    Action m_cloudAction;
    ChooseAction m_chooseAtion;
    QAbstractButton *m_cancelButton = nullptr;
    Action m_othersAction;
    QLabel *m_titleLabel = nullptr;
    VLBrowserHostPointer m_browser;
};

// The device chooser: a dimmed overlay laid over the browser's main view, with the DevicesList
// panel centred in it, following the view's size. At most one exists; it goes (and is destroyed)
// when a row is chosen, on cancel, on a press outside the panel, or on "vl4:dismiss_devices_list";
// it refreshes its rows on "device_update_notification". Showing it again after that builds a new
// one that asks for the devices anew. Main thread only.
class VL4DevicesList : public QWidget {
    Q_OBJECT
public:
    static const QString kDismissNotification; // "vl4:dismiss_devices_list"

    // Lays the chooser over view with the three callbacks (a device chosen, the cloud, other
    // people); browser opens the cloud page from the no-devices row. Nothing when view is null.
    // The callbacks run before the chooser goes; none runs when it is dismissed without a choice.
    // Returns the chooser (it is destroyed when dismissed).
    static VL4DevicesList *showDevicesListInView(QWidget *view, VLBrowserHost *browser,
        DevicesList::ChooseAction chooseAction, DevicesList::Action cloudActioon,
        DevicesList::Action othersAction);
    // The chooser, made on first use; null never.
    static VL4DevicesList *sharedInstance();
    // The chooser while one exists, else null.
    static VL4DevicesList *currentInstance();

    ~VL4DevicesList() override;

    void devicesListChooseActionCloudActioonOthersAction(DevicesList::ChooseAction chooseAction,
        DevicesList::Action cloudActioon, DevicesList::Action othersAction);
    // Removes the chooser from its view and destroys it (later, so that a caller on its stack
    // returns safely). A second call does nothing.
    void dismissDevicesList();
    void updateDevicesList();

    DevicesList *devices() const { return m_devices; }
    QWidget *backGround() const { return m_backGround; }
    QWidget *touch() const { return m_touch; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VL4DevicesList();
    // Covers the parent and centres the panel in it.
    void layoutInParent();

    QWidget *m_backGround = nullptr;
    QWidget *m_touch = nullptr;
    DevicesList *m_devices = nullptr;
    bool m_dismissed = false;
};
