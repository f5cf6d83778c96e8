/*
 * Holds one authentication request until it gets its single answer. The public answer calls and
 * the destructor all go through answer(), which settles the race between threads under the mutex
 * and then runs the handler. waitForAnswer() turns that asynchronous answer into a blocking call
 * by running the event loop until the answer, the loss of the other holders or the asker's
 * departure ends the wait.
 */
#include "core/Core/VLAuthenticationChallenge.h"

#include "platform/VLDispatch.h"

#include <QDeadlineTimer>

VLAuthenticationChallenge::VLAuthenticationChallenge(
    Kind kind, ProtectionSpace space, int previousFailureCount)
    : m_kind(kind)
    , m_space(std::move(space))
    , m_previousFailureCount(previousFailureCount)
{ }

VLAuthenticationChallenge::~VLAuthenticationChallenge()
{
    // Refused when an answer was already given. Otherwise the handler runs here, while the members
    // it may read still exist.
    answer(Disposition::Cancel);
}

bool VLAuthenticationChallenge::useCredential(const QString &user, const QString &password)
{
    return answer(Disposition::UseCredential, user, password);
}

bool VLAuthenticationChallenge::continueWithoutCredential()
{
    return answer(Disposition::ContinueWithoutCredential);
}

bool VLAuthenticationChallenge::rejectProtectionSpace()
{
    return answer(Disposition::RejectProtectionSpace);
}

bool VLAuthenticationChallenge::cancel()
{
    return answer(Disposition::Cancel);
}

bool VLAuthenticationChallenge::isAnswered() const
{
    return disposition() != Disposition::Unanswered;
}

VLAuthenticationChallenge::Disposition VLAuthenticationChallenge::disposition() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disposition;
}

QString VLAuthenticationChallenge::user() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_user;
}

QString VLAuthenticationChallenge::password() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

void VLAuthenticationChallenge::setAnswerHandler(AnswerHandler handler)
{
    // A handler set after the answer is stored but not called, since later answers are refused.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

bool VLAuthenticationChallenge::answer(Disposition disposition, const QString &user, const QString &password)
{
    AnswerHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_disposition != Disposition::Unanswered)
            return false;
        m_disposition = disposition;
        m_user = user;
        m_password = password;
        // Taking the handler out also releases what it captured once this call returns. A
        // moved-from std::function has no specified content, hence the explicit null.
        handler = std::move(m_handler);
        m_handler = nullptr;
    }
    // Outside the lock: the handler may read the answer back.
    if (handler)
        handler(*this);
    return true;
}

bool VLAuthenticationChallenge::waitForAnswer(
    const std::shared_ptr<VLAuthenticationChallenge> &challenge, const std::function<bool()> &gone)
{
    VLDispatch::waitUntil([&] { return challenge->isAnswered() || challenge.use_count() == 1 || gone(); },
        QDeadlineTimer(QDeadlineTimer::Forever), 20);
    // Asked before the answer is looked at: when the asker has gone, the result is false even if
    // an answer arrived.
    if (gone())
        return false;
    // Here the caller held the last reference. Cancelling gives the challenge a disposition and
    // runs its handler before the caller reads it.
    if (!challenge->isAnswered())
        challenge->cancel();
    return true;
}
