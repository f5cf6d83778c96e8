#include "core/Utils/VLSingleton.h"

#include "platform/VLAssert.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcSingleton, "vl.core.singleton")

struct Registry {
    std::recursive_mutex lock;
    std::vector<std::pair<std::type_index, VLSingleton *>> pairs; // creation order
    bool terminated = false;
};

Registry &registry()
{
    // Never destroyed: managers are cleaned explicitly, and a static destructor must not run
    // while another thread may still ask for one.
    static Registry *r = new Registry;
    return *r;
}

} // namespace

VLSingleton *VLSingleton::sharedInstanceOfType(const std::type_info &type, Factory factory)
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (const auto &pair : r.pairs) {
        if (pair.first == std::type_index(type))
            return pair.second;
    }
    if (r.terminated) {
        qCWarning(lcSingleton, "%s asked for after termination; not made again", type.name());
        return nullptr;
    }
    VLSingleton *instance = nullptr;
    try {
        instance = factory();
    } catch (...) {
        return nullptr;
    }
    bool ok = false;
    try {
        ok = instance->initialize();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        destroy(instance);
        return nullptr;
    }
    r.pairs.emplace_back(std::type_index(type), instance);
    return instance;
}

void VLSingleton::cleanup()
{
    VL_ASSERT_MAIN_THREAD();
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // The count is read again at each step: a manager's clean-up may clean another.
    while (!r.pairs.empty()) {
        VLSingleton *instance = r.pairs.front().second;
        r.pairs.erase(r.pairs.begin());
        destroy(instance);
    }
    r.pairs.shrink_to_fit();
}

void VLSingleton::cleanupAtTermination()
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Closed first, so that a manager's own clean-up cannot bring another one back.
    r.terminated = true;
    cleanup();
}

bool VLSingleton::isTerminated()
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return r.terminated;
}

void VLSingleton::reopenAfterTermination()
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.terminated = false;
}

void VLSingleton::cleanupType(const std::type_info &type)
{
    VL_ASSERT_MAIN_THREAD();
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (auto it = r.pairs.begin(); it != r.pairs.end(); ++it) {
        if (it->first != std::type_index(type))
            continue;
        VLSingleton *instance = it->second;
        r.pairs.erase(it); // later entries move forward, keeping their order
        destroy(instance);
        return;
    }
}

int VLSingleton::registryCount()
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return static_cast<int>(r.pairs.size());
}

void VLSingleton::destroy(VLSingleton *instance)
{
    instance->singletonDealloc();
    delete instance;
}
