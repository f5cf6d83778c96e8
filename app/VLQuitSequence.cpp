/*
 * Runs the steps one after another on the caller's thread, timing and logging each one and then
 * the whole.
 */
#include "app/VLQuitSequence.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcQuit, "vl.app.quit")

QString boundText(const VLQuitSequence::Bound &bound)
{
    // Zero is still a bound, shown as "bound 0 ms"; only a negative value means none.
    if (bound.ms < 0)
        return QStringLiteral("no bound: ") + bound.note;
    QString text = QStringLiteral("bound %1 ms").arg(bound.ms);
    if (!bound.note.isEmpty())
        text += QStringLiteral(": ") + bound.note;
    return text;
}

} // namespace

void VLQuitSequence::run(const std::vector<Step> &steps)
{
    QElapsedTimer whole;
    whole.start();
    for (const Step &step : steps) {
        qCInfo(lcQuit, "quit: %s (%s)", step.name, qUtf8Printable(boundText(step.bound)));
        QElapsedTimer clock;
        clock.start();
        step.run();
        const qint64 took = clock.elapsed();
        // The time is compared only once the step has returned, so a slow step is reported, not
        // cut short: with a bound of 500, 500 ms passes and 501 warns.
        if (step.bound.ms >= 0 && took > step.bound.ms)
            qCWarning(
                lcQuit, "quit: %s done in %lld ms, past its bound of %d ms", step.name, took, step.bound.ms);
        else
            qCInfo(lcQuit, "quit: %s done in %lld ms", step.name, took);
    }
    qCInfo(lcQuit, "quit: done in %lld ms", whole.elapsed());
}
