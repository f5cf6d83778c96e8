#include "core/Core/KVSubviewController.h"

#include <QDebug>

KVSubviewController::KVSubviewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : m_nibName(nibName)
    , m_nibBundle(nibBundle)
    , m_viewController(viewController)
    , m_parentController(parentController)
    , m_loadFromNib(true)
{ }

KVSubviewController::KVSubviewController(const QString &nibName, const QString &nibBundle)
    : KVSubviewController(nibName, nibBundle, nullptr, nullptr)
{
    qWarning().noquote() << "KVSubviewController iniated without specifying view controller and parent "
                            "controller. Strongly discouraged!";
}

KVSubviewController::KVSubviewController()
    : KVSubviewController(QString(), QString())
{ }

KVSubviewController::~KVSubviewController()
{
    m_title.clear();
    // Only a view without a parent is still ours; one inside a widget tree belongs to that tree.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

QWidget *KVSubviewController::view()
{
    if (!m_view) {
        loadView();
        viewDidLoad();
        emit viewChanged();
    }
    return m_view;
}

void KVSubviewController::setView(QWidget *view)
{
    if (view == m_view)
        return;
    QPointer<QWidget> old = m_view;
    m_view = view;
    // The old view may still be on the stack of the caller (the platform released it at the end
    // of the run-loop turn), so it goes on a later turn, and only when no widget tree holds it.
    if (old && !old->parentWidget())
        old->deleteLater();
}

void KVSubviewController::loadView()
{
    if (m_loadFromNib) {
        if (m_nibName.isEmpty())
            m_nibName = QString::fromLatin1(metaObject()->className());
        auto *view = new QWidget;
        view->setObjectName(m_nibName);
        view->resize(320, 480);
        setView(view);
    } else {
        auto *view = new QWidget;
        view->setGeometry(0, 0, 320, 480);
        setView(view);
    }
}

void KVSubviewController::changeInterfaceOrientationTo(int orientation)
{
    if (orientation == m_interfaceOrientation)
        return;
    m_interfaceOrientation = orientation;
    emit interfaceOrientationChanged(orientation);
}

void KVSubviewController::didReceiveMemoryWarning()
{
    dropOffscreenView();
}

void KVSubviewController::setTitle(const QString &title)
{
    if (title == m_title && title.isNull() == m_title.isNull())
        return;
    m_title = title;
    emit titleChanged(m_title);
}

void KVSubviewController::willBeDestroyed()
{
    m_title.clear();
    dropOffscreenView();
}

void KVSubviewController::dropOffscreenView()
{
    if (m_view && !m_view->parentWidget()) {
        setView(nullptr);
        emit viewChanged();
        viewDidUnload();
    }
}
