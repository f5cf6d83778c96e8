#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

// One entry of a context menu: a title and an action for a receiver.
//
// The receiver is either a target that the item does not keep (the action gets the item as its
// argument; once the target is gone the item does nothing) or a retained target that the item
// keeps alive as long as it lives (the action gets no argument). Items are shared: the menu and
// whoever built it may both hold one. GUI thread.
class VLMenuItem {
public:
    using TargetAction = std::function<void(VLMenuItem *item)>;
    using RetainedAction = std::function<void()>;

    VLMenuItem(const QString &title, QObject *target, TargetAction action);
    ~VLMenuItem();

    // action is a member of the target's class taking the item.
    template <typename T>
    static std::shared_ptr<VLMenuItem> itemWithTitleTargetAction(
        const QString &title, T *target, void (T::*action)(VLMenuItem *))
    {
        static_assert(std::is_base_of_v<QObject, T>, "a target that is not kept must be a QObject");
        return std::make_shared<VLMenuItem>(
            title, target, [target, action](VLMenuItem *item) { (target->*action)(item); });
    }
    static std::shared_ptr<VLMenuItem> itemWithTitleTargetAction(
        const QString &title, QObject *target, TargetAction action);

    // action is a member of the kept target's class taking nothing.
    template <typename T>
    static std::shared_ptr<VLMenuItem> itemWithTitleRetainedTargetAction(
        const QString &title, std::shared_ptr<T> retainedTarget, void (T::*action)())
    {
        T *raw = retainedTarget.get();
        return itemWithTitleRetainedTargetAction(title, std::shared_ptr<void>(std::move(retainedTarget)),
            RetainedAction([raw, action] { (raw->*action)(); }));
    }
    static std::shared_ptr<VLMenuItem> itemWithTitleRetainedTargetAction(
        const QString &title, std::shared_ptr<void> retainedTarget, RetainedAction action);

    // Runs the action: with a target (still alive) the target gets the item; else a retained
    // target gets the call without argument; with neither nothing happens.
    void performSelector();

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QObject *target() const { return m_target; }
    std::shared_ptr<void> retainedTarget() const { return m_retainedTarget; }
    void setRetainedTarget(std::shared_ptr<void> target) { m_retainedTarget = std::move(target); }

private:
    QPointer<QObject> m_target;
    TargetAction m_action;
    QString m_title;
    std::shared_ptr<void> m_retainedTarget;
    RetainedAction m_retainedAction;
};
