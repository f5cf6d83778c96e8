#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// A native callback handed to a page as a script function. Its id ("block-<n>", unique in the
// process) names it in the engine's table of callbacks (VLScriptEngine::addBlockCallback); the
// page's function queues a call of that id, and the callback gets the call's arguments as one
// list. Copies share the callback. Main thread.
class VLJSBlockObject {
public:
    using Block = std::function<void(const QVariant &arguments)>;

    VLJSBlockObject() = default;
    explicit VLJSBlockObject(Block block);
    static VLJSBlockObject scriptBlockWithBlock(Block block) { return VLJSBlockObject(std::move(block)); }

    bool isNull() const { return !m_block; }
    QString blockId() const { return m_blockId; }
    const Block &block() const;
    // "VLScriptObject.invocation('<blockId>')"
    QString stringForJavaScript() const;

private:
    QString m_blockId;
    std::shared_ptr<Block> m_block;
};
Q_DECLARE_METATYPE(VLJSBlockObject)
