#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// A light controller that owns one lazily created view and imitates the life cycle of a screen
// controller; its host forwards the appearance and rotation calls to it.
//
// There are no interface files: with loadFromNib() the view is a plain widget named after the
// nib (the class name when no nib name was given), and subclasses build their real view in code
// by overriding loadView(). The view belongs to the controller only while it has no parent
// widget; once placed in a widget tree it belongs to that tree, and the controller merely links
// it (a guarded pointer), which is why a view on screen survives both a memory warning and the
// controller.
//
// Main thread only.
class KVSubviewController : public QObject {
    Q_OBJECT
public:
    // The designated initialiser. viewController is the hosting controller, parentController the
    // parent; neither is owned.
    KVSubviewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);
    // Without links; logs that this is discouraged.
    KVSubviewController(const QString &nibName, const QString &nibBundle);
    KVSubviewController();
    ~KVSubviewController() override;

    // The view, loaded on first request (loadView(), then viewDidLoad()).
    QWidget *view();
    // Takes the new view; the previous one, when it has no parent, is deleted on a later turn of
    // the event loop. Setting the current view again does nothing.
    void setView(QWidget *view);
    bool isViewLoaded() const { return !m_view.isNull(); }

    virtual void loadView();
    // Stores the orientation when it differs, announcing the change.
    void changeInterfaceOrientationTo(int orientation);
    // Drops a view that is off screen (no parent) and calls viewDidUnload(); a view on screen stays.
    virtual void didReceiveMemoryWarning();

    // Hooks for subclasses; nothing in the base.
    virtual void viewDidLoad() { }
    virtual void viewDidUnload() { }
    virtual void viewWillAppear(bool /*animated*/) { }
    virtual void viewDidAppear(bool /*animated*/) { }
    virtual void viewWillDisappear(bool /*animated*/) { }
    virtual void viewDidDisappear(bool /*animated*/) { }
    virtual void willRotateToInterfaceOrientationDuration(int /*orientation*/, double /*duration*/) { }
    virtual void willAnimateRotationToInterfaceOrientationDuration(int /*orientation*/, double /*duration*/)
    { }
    virtual void didRotateFromInterfaceOrientation(int /*fromOrientation*/) { }
    virtual void willAnimateFirstHalfOfRotationToInterfaceOrientationDuration(
        int /*orientation*/, double /*duration*/)
    { }
    virtual void didAnimateFirstHalfOfRotationToInterfaceOrientation(int /*orientation*/) { }
    virtual void willAnimateSecondHalfOfRotationFromInterfaceOrientationDuration(
        int /*orientation*/, double /*duration*/)
    { }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString nibName() const { return m_nibName; }
    void setNibName(const QString &name) { m_nibName = name; }
    // The bundle of the interface file; empty means the application's own resources.
    QString nibBundle() const { return m_nibBundle; }
    void setNibBundle(const QString &bundle) { m_nibBundle = bundle; }
    bool loadFromNib() const { return m_loadFromNib; }
    void setLoadFromNib(bool load) { m_loadFromNib = load; }
    int interfaceOrientation() const { return m_interfaceOrientation; }
    QObject *viewController() const { return m_viewController; }
    QObject *parentController() const { return m_parentController; }

    // Tear-down that needs the subclass's overrides (a C++ destructor no longer reaches them):
    // the owner of a controller calls it right before deleting it (see VLViewController's shared
    // pointer). Clears the title and drops an off-screen view with viewDidUnload().
    virtual void willBeDestroyed();

signals:
    void titleChanged(const QString &title);
    void interfaceOrientationChanged(int orientation);
    void viewChanged();

private:
    void dropOffscreenView();

    QString m_nibName;
    QString m_nibBundle;
    QPointer<QWidget> m_view;
    QPointer<QObject> m_viewController;
    QPointer<QObject> m_parentController;
    bool m_loadFromNib = true;
    QString m_title;
    int m_interfaceOrientation = 0;
};
