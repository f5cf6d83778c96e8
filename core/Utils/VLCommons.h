#pragma once

#include <QString>

// Names shared by the folders of the application.
extern const QString VLUserPathFormat; // "user_%@"
extern const QString VLUserDefault; // "default"

class VLCommons {
public:
    // The application id given to the account and cloud services: "dozodi" for the tablet,
    // "dozovava" for the phone build (project type 0).
    static QString VLAppID();
};
