#include "app/VLQuitSequence.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcQuit, "vl.app.quit")

} // namespace

void VLQuitSequence::run(const std::vector<Step> &steps)
{
    QElapsedTimer whole;
    whole.start();
    for (const Step &step : steps) {
        qCInfo(lcQuit, "quit: %s (bound %d ms)", step.name, step.boundMs);
        QElapsedTimer clock;
        clock.start();
        step.run(QDeadlineTimer(step.boundMs));
        const qint64 took = clock.elapsed();
        if (took > step.boundMs)
            qCWarning(
                lcQuit, "quit: %s done in %lld ms, past its bound of %d ms", step.name, took, step.boundMs);
        else
            qCInfo(lcQuit, "quit: %s done in %lld ms", step.name, took);
    }
    qCInfo(lcQuit, "quit: done in %lld ms", whole.elapsed());
}
