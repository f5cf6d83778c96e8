#pragma once

#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

// Base of the long-lived managers: one instance per subclass, created on first use by
// sharedInstance() and destroyed only by cleanup(), in creation order when the whole registry is
// cleaned at termination.
//
// A manager declares VL_SINGLETON(Class) and keeps its constructor and destructor private, so it
// can be neither created nor destroyed other than through the registry. Its constructor may ask
// for other managers (the registry lock is recursive and held through the whole creation, so two
// threads asking for one manager get one instance). initialize() may refuse the instance: it is
// then destroyed (singletonDealloc() runs) and sharedInstance() gives null, registering nothing,
// so a later call tries again. singletonDealloc() is the manager's last chance to write or release
// what it holds; an override ends by calling the base's.
//
// sharedInstance() is thread-safe. The clean-ups (cleanup(), a class's cleanup()) run on the main
// thread only (asserted in checking builds): they destroy managers that other code may be using.
class VLSingleton {
public:
    VLSingleton(const VLSingleton &) = delete;
    VLSingleton &operator=(const VLSingleton &) = delete;

    template <typename T> static T *sharedInstanceOf()
    {
        static_assert(std::is_base_of_v<VLSingleton, T> && !std::is_same_v<T, VLSingleton>,
            "only a subclass of VLSingleton has a shared instance");
        return static_cast<T *>(
            sharedInstanceOfType(typeid(T), [] { return static_cast<VLSingleton *>(new T); }));
    }

    template <typename T> static void cleanupOf() { cleanupType(typeid(T)); }

    // Destroys every instance, oldest first, and empties the registry.
    static void cleanup();
    // cleanup() at the end of the process: afterwards the registry is closed, and a manager asked
    // for is not made again behind the caller's back: sharedInstance() gives null and logs which
    // one was asked for. reopenAfterTermination() opens it again (for tests that play a whole run).
    static void cleanupAtTermination();
    static bool isTerminated();
    static void reopenAfterTermination();

    // How many managers are alive.
    static int registryCount();

protected:
    VLSingleton() = default;
    virtual ~VLSingleton() = default;

    virtual bool initialize() { return true; }
    virtual void singletonDealloc() { }

private:
    using Factory = VLSingleton *(*)();
    static VLSingleton *sharedInstanceOfType(const std::type_info &type, Factory factory);
    static void cleanupType(const std::type_info &type);
    static void destroy(VLSingleton *instance);
};

// Declares the shared instance and the class clean-up of a manager, and lets the registry build
// and destroy it.
#define VL_SINGLETON(Class)                                                                                  \
public:                                                                                                      \
    static Class *sharedInstance()                                                                           \
    {                                                                                                        \
        return VLSingleton::sharedInstanceOf<Class>();                                                       \
    }                                                                                                        \
    static void cleanup()                                                                                    \
    {                                                                                                        \
        VLSingleton::cleanupOf<Class>();                                                                     \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    friend class VLSingleton;
