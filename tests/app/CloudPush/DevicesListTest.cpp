// The device chooser's row icons: by the row's type (computer before tablet before phone) and the
// device's online state; every icon ships with the application.
#include "app/CloudPush/VL4DevicesList.h"
#include "platform/VLImage.h"

#include <gtest/gtest.h>

namespace {

struct IconCase {
    const char *type;
    bool online;
    const char *icon;
};

class DevicesListIconTest : public testing::TestWithParam<IconCase> { };

TEST_P(DevicesListIconTest, TheIconFollowsTheTypeAndTheState)
{
    const IconCase &c = GetParam();
    VLDevice device;
    device.deviceType = QString::fromUtf8(c.type);
    device.isOnline = c.online;
    const QString icon = DevicesList::iconNameForDevice(device);
    EXPECT_EQ(icon, QString::fromUtf8(c.icon));
    EXPECT_FALSE(VLImage::named(icon).isNull()) << c.icon << " is not among the resources";
}

INSTANTIATE_TEST_SUITE_P(Rows, DevicesListIconTest,
    testing::Values(IconCase { "cloud", true, "DevicesList_Icon_Cloud.png" },
        IconCase { "others", false, "Forum_Devices_Icon_Friends.png" },
        IconCase { "pc/windows", true, "DevicesList_Icon_Comupter_Online.png" },
        IconCase { "imac", false, "DevicesList_Icon_Comupter.png" },
        // "mac" is looked for before "pad": a type with both is a computer.
        IconCase { "macpad", true, "DevicesList_Icon_Comupter_Online.png" },
        IconCase { "", false, "DevicesList_Icon_Comupter.png" },
        IconCase { "pad/ipad", true, "DevicesList_Icon_Pad_Online.png" },
        IconCase { "pad/ipad", false, "DevicesList_Icon_Pad.png" },
        IconCase { "phone/iphone", true, "DevicesList_Icon_Phone_Online.png" },
        IconCase { "phone/android", false, "DevicesList_Icon_Phone.png" },
        IconCase { "no_devices", false, "DevicesList_Icon_Phone.png" }));

} // namespace
