#include "core/Utils/VLSingleton.h"

#include "platform/VLAssert.h"

namespace {

constexpr int kGrowthStep = 5;

struct Registry {
    std::recursive_mutex lock;
    std::vector<std::pair<std::type_index, VLSingleton *>> pairs; // creation order
    int capacity = 0;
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
    if (static_cast<int>(r.pairs.size()) >= r.capacity) {
        r.capacity += kGrowthStep;
        r.pairs.reserve(r.capacity);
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
    r.pairs.clear();
    r.pairs.shrink_to_fit();
    r.capacity = 0;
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
        if (r.capacity - static_cast<int>(r.pairs.size()) > kGrowthStep) {
            r.capacity -= kGrowthStep;
            r.pairs.shrink_to_fit();
            r.pairs.reserve(r.capacity);
        }
        return;
    }
}

int VLSingleton::registryCount()
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return static_cast<int>(r.pairs.size());
}

int VLSingleton::registryCapacity()
{
    Registry &r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return r.capacity;
}

void VLSingleton::destroy(VLSingleton *instance)
{
    instance->singletonDealloc();
    delete instance;
}
