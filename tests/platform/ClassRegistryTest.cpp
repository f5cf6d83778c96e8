/*
 * Creates objects from class names and answers whether a named class derives from another. Classes
 * have to be registered first; an unknown name, or a class that cannot be constructed through its
 * meta-object, gives null.
 */
#include "platform/VLClassRegistry.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RegistryBase : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, which is what lets newInstance find
    // it.
    Q_INVOKABLE RegistryBase() = default;
};

class RegistryDerived : public RegistryBase {
    Q_OBJECT
public:
    Q_INVOKABLE RegistryDerived() = default;
};

// Has no invokable constructor, so registering it succeeds but creating it by name does not.
class RegistryNoConstructor : public QObject {
    Q_OBJECT
};

} // namespace

TEST(ClassRegistry, CreatesRegisteredClassesByName)
{
    VLClassRegistry::registerClass<RegistryBase>();
    VLClassRegistry::registerClass<RegistryDerived>();
    VLClassRegistry::registerClass<RegistryNoConstructor>();

    std::unique_ptr<QObject> made(VLClassRegistry::createInstance(QStringLiteral("RegistryDerived")));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->metaObject()->className(), "RegistryDerived");
    EXPECT_TRUE(
        VLClassRegistry::isKindOf(QStringLiteral("RegistryDerived"), &RegistryBase::staticMetaObject));
    // Kinship runs one way: the base is not a kind of its derived class.
    EXPECT_FALSE(
        VLClassRegistry::isKindOf(QStringLiteral("RegistryBase"), &RegistryDerived::staticMetaObject));

    EXPECT_EQ(VLClassRegistry::createInstance(QStringLiteral("Unknown")), nullptr);
    EXPECT_EQ(VLClassRegistry::createInstance(QStringLiteral("RegistryNoConstructor")), nullptr);
}

#include "ClassRegistryTest.moc"
