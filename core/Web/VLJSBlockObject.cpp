/*
 * Gives native callbacks process-wide unique ids and the script expressions that name them.
 */
#include "core/Web/VLJSBlockObject.h"

#include "core/Web/VLJSBridge.h"

#include <atomic>

namespace {

std::atomic<quint64> g_nextBlock { 1 };

} // namespace

VLJSBlockObject::VLJSBlockObject(Block block)
    : m_blockId(QStringLiteral("block-%1").arg(g_nextBlock++))
    , m_block(std::make_shared<Block>(std::move(block)))
{ }

const VLJSBlockObject::Block &VLJSBlockObject::block() const
{
    // Static because block() returns a reference, which must outlive the call when no callback is
    // set.
    static const Block none;
    return m_block ? *m_block : none;
}

QString VLJSBlockObject::stringForJavaScript() const
{
    return QStringLiteral("VLScriptObject.invocation(%1)").arg(VLJSBridge::stringLiteral(m_blockId));
}
