/*
 * Lets the user pick a destination for something to push. The overlay is a single shared object
 * that showDevicesListInView builds or reuses, arms with callbacks and lays over a view, while the
 * panel inside it asks the cloud facade for devices and turns each answer into rows. A click runs
 * the callback for that row and then posts the dismiss notification, which the overlay observes;
 * dismissing disarms the overlay at once and destroys it later. Row positions carry meaning, so
 * showAnswer and didSelectRow must agree on them: 0 is the cloud, 1 is other people, and the rest
 * follow.
 */
#include "app/CloudPush/VL4DevicesList.h"

#include "app/Base/VLButton.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/VLDeviceBinding.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

const QString DevicesList::kCloudType = QStringLiteral("cloud");
const QString DevicesList::kOthersType = QStringLiteral("others");
const QString DevicesList::kNoDevicesType = QStringLiteral("no_devices");
const QString VL4DevicesList::kDismissNotification = QStringLiteral("vl4:dismiss_devices_list");

namespace {

const QString kAutorotateNotification = QStringLiteral("vlcmd:autorotate");
const QString kCloudPage = QStringLiteral("vl://cloud");
constexpr int kIconSize = 32;

// The QPointer turns null by itself when the chooser is destroyed, for instance together with its
// parent view, so a stale address is not handed out.
QPointer<VL4DevicesList> &sharedChooser()
{
    static QPointer<VL4DevicesList> chooser;
    return chooser;
}

// Sets only the type and the name; the other fields keep the defaults of VLDevice.
VLDevice localRow(const QString &type, const char *nameKey)
{
    VLDevice row;
    row.deviceType = type;
    row.deviceName = VLLocalizedString(nameKey);
    return row;
}

QPixmap ninePatchPixmap(const QString &name, const QSize &size)
{
    const VLImage image = NinePatchImage::imageWithName(name);
    QPixmap picture(size);
    // A new QPixmap has undefined pixels. The fill also makes a null image come out as a clear
    // picture of the full size instead of noise.
    picture.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&picture);
        image.draw(&painter, QRectF(QPointF(), QSizeF(size)));
    }
    return picture;
}

// A plain view filled with one colour, alpha included.
class FillView : public QWidget {
public:
    FillView(const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
    { }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// A clear area that answers a press anywhere on it.
class PressArea : public QWidget {
public:
    PressArea(std::function<void()> pressed, QWidget *parent)
        : QWidget(parent)
        , m_pressed(std::move(pressed))
    { }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // The callback may dismiss the overlay that owns this area. Because that deletion is
        // deferred, m_pressed is not destroyed while it is still running.
        if (m_pressed)
            m_pressed();
    }

private:
    std::function<void()> m_pressed;
};

} // namespace

// DevicesList

DevicesList::DevicesList(QWidget *parent)
    : QWidget(parent)
{
    resize(kWidth, kHeight);
    // Made before the other children, so the title, table and button stack above it.
    auto *background = new QLabel(this);
    background->setGeometry(0, 0, kWidth, kHeight);
    background->setPixmap(ninePatchPixmap(QStringLiteral("DevicesList_Bg"), size()));

    m_titleLabel = new QLabel(VLLocalizedString("vl4_devices_list"), this);
    m_titleLabel->setGeometry(15, 15, 270, 30);
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

    m_devicesTable = new QListWidget(this);
    m_devicesTable->setObjectName(QStringLiteral("VLDevicesTable"));
    m_devicesTable->setGeometry(7, 53, 324, 226);
    m_devicesTable->setIconSize(QSize(kIconSize, kIconSize));
    m_devicesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_devicesTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_devicesTable->setStyleSheet(QStringLiteral(
        "QListWidget { background: white; border: 1px solid #c8ccd2; color: black; }"
        "QListWidget::item { border-bottom: 1px solid #e1e4e8; padding-left: 6px; }"
        "QListWidget::item:selected, QListWidget::item:hover { background: #d9dce1; color: black; }"));
    connect(m_devicesTable, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { didSelectRow(m_devicesTable->row(item)); });

    auto *cancel = new VLButton(this);
    cancel->setObjectName(QStringLiteral("VLDevicesCancel"));
    cancel->setGeometry(30, 287, 278, 40);
    cancel->setBackgroundImageForState(
        NinePatchImage::imageCacheWithName(QStringLiteral("DevicesList_Btn_Normal")), VLButton::Normal);
    cancel->setBackgroundImageForState(
        NinePatchImage::imageCacheWithName(QStringLiteral("DevicesList_Btn_Pressed")), VLButton::Highlighted);
    cancel->setTitleColorForState(QColor::fromRgbF(0.4f, 0.4f, 0.4f), VLButton::Normal);
    cancel->setText(VLLocalizedString("cancel"));
    m_cancelButton = cancel;

    // Comes last: an answer delivered at once goes straight to reloadTable, which needs
    // m_devicesTable to exist.
    reloadAllDevice();
}

DevicesList::~DevicesList() = default;

void DevicesList::reloadAllDevice()
{
    QPointer<DevicesList> self(this);
    CloudAppDelegate::sharedInstance()->getRegisteredDeviceWithReturnBlock(
        [self](const std::optional<QList<VLDevice>> &answer) {
            // The chooser may have gone before the service answered.
            if (self)
                self->showAnswer(answer);
        });
}

void DevicesList::showAnswer(const std::optional<QList<VLDevice>> &answer)
{
    // didSelectRow goes by this flag, not by deviceType, to recognise the no-devices row. A
    // missing answer and an empty list are treated alike.
    m_isDevicesListNull = !answer || answer->isEmpty();
    m_devices = m_isDevicesListNull ? QList<VLDevice> { localRow(kNoDevicesType, "vl4_devices_get_list") }
                                    : *answer;
    // Two prepends in this order put the cloud at 0 and other people at 1. Devices A and B thus
    // give four rows: cloud, others, A, B. With no devices there are three, the last being the
    // no-devices row.
    m_devices.prepend(localRow(kOthersType, "cloud_push_to_friends"));
    m_devices.prepend(localRow(kCloudType, "vl4_devices_my_cloud"));
    reloadTable();
}

void DevicesList::reloadTable()
{
    // Items are rebuilt in the order of m_devices, so a table row is also an index into that list;
    // didSelectRow depends on this.
    m_devicesTable->clear();
    for (const VLDevice &device : std::as_const(m_devices)) {
        auto *item = new QListWidgetItem(
            QIcon(VLImage::named(iconNameForDevice(device)).pixmap()), device.deviceName, m_devicesTable);
        item->setSizeHint(QSize(0, kRowHeight));
    }
}

QString DevicesList::iconNameForDevice(const VLDevice &device)
{
    // The tests run from top to bottom on case-sensitive substrings. An empty type counts as a
    // computer, "ipad" matches "pad", and whatever matches nothing gets a phone icon, which
    // includes "no_devices" and an upper-case "PC".
    const QString &type = device.deviceType;
    if (type == kCloudType)
        return QStringLiteral("DevicesList_Icon_Cloud.png");
    if (type == kOthersType)
        return QStringLiteral("Forum_Devices_Icon_Friends.png");
    if (type.isEmpty() || type.contains(QLatin1String("pc")) || type.contains(QLatin1String("mac"))) {
        return device.isOnline ? QStringLiteral("DevicesList_Icon_Comupter_Online.png")
                               : QStringLiteral("DevicesList_Icon_Comupter.png");
    }
    if (type.contains(QLatin1String("pad"))) {
        return device.isOnline ? QStringLiteral("DevicesList_Icon_Pad_Online.png")
                               : QStringLiteral("DevicesList_Icon_Pad.png");
    }
    return device.isOnline ? QStringLiteral("DevicesList_Icon_Phone_Online.png")
                           : QStringLiteral("DevicesList_Icon_Phone.png");
}

void DevicesList::didSelectRow(int row)
{
    // QListWidget::row() gives -1 for an item it does not hold, and the list may also have been
    // replaced by a shorter one.
    if (row < 0 || row >= m_devices.size())
        return;
    // The callbacks may dismiss the chooser themselves: keep what they need on the stack.
    const VLDevice device = m_devices.at(row);
    if (row == 0) {
        if (Action action = m_cloudAction)
            action();
    } else if (row == 1) {
        if (Action action = m_othersAction)
            action();
    } else if (!m_isDevicesListNull) {
        if (ChooseAction action = m_chooseAtion)
            action(device);
    } else if (VLBrowserHost *browser = m_browser.get()) {
        // Only the no-devices row gets here. If the browser has gone, the click does nothing but
        // dismiss the chooser.
        browser->loadUrlOrSearchKeywordInSelectedTab(kCloudPage);
    }
    // Uses no member, so it still works when the callback has already dismissed the chooser. A
    // chooser that the callback itself shows is dismissed by this post as well.
    VLNotificationCenter::defaultCenter().post(VL4DevicesList::kDismissNotification);
}

// VL4DevicesList

VL4DevicesList::VL4DevicesList()
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("VL4DevicesList"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Children stack in the order they are made: the dimming layer, the press area above it, the
    // panel on top. Presses beside the panel therefore land on m_touch. The alpha works out as 255
    // * 0.6 = 153.
    m_backGround = new FillView(QColor(0, 0, 0, qRound(255 * 0.6)), this);
    m_touch = new PressArea([this] { dismissDevicesList(); }, this);
    m_devices = new DevicesList(this);
    connect(m_devices->cancelButton(), &QAbstractButton::clicked, this, &VL4DevicesList::dismissDevicesList);

    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, kDismissNotification, [this](const VLNotification &) { dismissDevicesList(); });
    center.addObserver(this, VLDeviceBinding::kDeviceUpdateNotification,
        [this](const VLNotification &) { updateDevicesList(); });
    // Rotation is a resize here; the orientation notice only lays the chooser out again.
    center.addObserver(this, kAutorotateNotification, [this](const VLNotification &) { layoutInParent(); });
}

VL4DevicesList::~VL4DevicesList()
{
    // Repeated from dismissDevicesList because the chooser can also be destroyed without a
    // dismissal, along with its parent view.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // After a dismissal the slot may already hold a newer chooser, which the comparison leaves
    // alone.
    if (sharedChooser() == this)
        sharedChooser() = nullptr;
}

VL4DevicesList *VL4DevicesList::sharedInstance()
{
    QPointer<VL4DevicesList> &chooser = sharedChooser();
    // A chooser made here has no parent until showDevicesListInView gives it one.
    if (!chooser)
        chooser = new VL4DevicesList;
    return chooser;
}

VL4DevicesList *VL4DevicesList::currentInstance()
{
    return sharedChooser();
}

VL4DevicesList *VL4DevicesList::showDevicesListInView(QWidget *view, VLBrowserHost *browser,
    DevicesList::ChooseAction chooseAction, DevicesList::Action cloudActioon,
    DevicesList::Action othersAction)
{
    if (!view)
        return nullptr;
    // If a chooser is already up, it is reused: the new callbacks and browser replace the earlier
    // ones, and its rows stay as they are.
    VL4DevicesList *chooser = sharedInstance();
    chooser->devicesListChooseActionCloudActioonOthersAction(
        std::move(chooseAction), std::move(cloudActioon), std::move(othersAction));
    chooser->m_devices->setBrowser(browser);
    // The event filter has to move with the parent, so that the resizes followed are those of the
    // view the chooser now covers.
    if (chooser->parentWidget() != view) {
        if (QWidget *old = chooser->parentWidget())
            old->removeEventFilter(chooser);
        chooser->setParent(view);
        view->installEventFilter(chooser);
    }
    chooser->layoutInParent();
    chooser->raise();
    // setParent() hides a widget, so a chooser that changed views needs this call to appear again.
    chooser->show();
    return chooser;
}

void VL4DevicesList::devicesListChooseActionCloudActioonOthersAction(DevicesList::ChooseAction chooseAction,
    DevicesList::Action cloudActioon, DevicesList::Action othersAction)
{
    m_devices->setCloudAction(std::move(cloudActioon));
    m_devices->setChooseAtion(std::move(chooseAction));
    m_devices->setOthersAction(std::move(othersAction));
}

void VL4DevicesList::dismissDevicesList()
{
    // Several routes can lead here for one choice, such as a callback that dismisses and then the
    // notification after it. The object outlives the first call until its deferred deletion, so
    // the flag is still there to read.
    if (m_dismissed)
        return;
    m_dismissed = true;
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // Emptying the slot now, not at destruction, lets the next sharedInstance() build a fresh
    // chooser while this one waits to be deleted.
    if (sharedChooser() == this)
        sharedChooser() = nullptr;
    // Nothing may call back once dismissed, even before the deferred deletion.
    m_devices->setCloudAction({});
    m_devices->setChooseAtion({});
    m_devices->setOthersAction({});
    if (QWidget *view = parentWidget())
        view->removeEventFilter(this);
    hide();
    deleteLater();
}

void VL4DevicesList::updateDevicesList()
{
    m_devices->reloadAllDevice();
}

bool VL4DevicesList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        layoutInParent();
    // The base class does not consume the event, so the view still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void VL4DevicesList::layoutInParent()
{
    const QSize area = parentWidget() ? parentWidget()->size() : QSize();
    const QRect frame(QPoint(0, 0), area);
    setGeometry(frame);
    m_backGround->setGeometry(frame);
    m_touch->setGeometry(frame);
    // In a view of 1000 by 700 the panel lands at (331, 178). In a view narrower than the panel
    // the offset turns negative, -19 for a width of 300, and the panel overhangs both sides
    // equally.
    m_devices->move((area.width() - DevicesList::kWidth) / 2, (area.height() - DevicesList::kHeight) / 2);
    m_devices->raise();
}
