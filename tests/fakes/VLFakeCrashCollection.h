#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QList>
#include <QMap>
#include <QString>

// The crash-collection service: takes crash reports as URL-encoded form posts to
// "/bugcollect/bugreport.php" and answers 200 "OK".
class VLFakeCrashCollection : public VLFakeHttpServer {
public:
    VLFakeCrashCollection();

    // The form fields of every report received so far, in order of arrival.
    QList<QMap<QString, QString>> reports() const;
};
