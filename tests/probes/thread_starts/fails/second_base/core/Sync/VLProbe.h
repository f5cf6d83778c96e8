// clang-format off
// A probe, spelled as it is on purpose.
#include <QObject>
#include <QThread>

class VLProbe : public QObject, public QThread {
protected:
    void run() override { }
};
