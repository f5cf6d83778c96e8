// Calling methods by name with a list of values, as page calls reach native objects.
#include "core/Utils/VLInvocation.h"

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <gtest/gtest.h>

namespace {

// Receives the calls and records what arrived. The invokable methods cover the kinds of signature
// that matter: no value, plain numbers, structures, a QVariant passed through and a void result.
// Q_OBJECT in a source file needs the moc output included at its end, or the class would lack its
// meta object.
class Target : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void setFlag(bool flag)
    {
        this->flag = flag;
        ++calls;
    }
    Q_INVOKABLE double sum(int a, double b) { return a + b; }
    Q_INVOKABLE QRectF frame() const { return QRectF(1, 2, 3, 4); }
    Q_INVOKABLE void moveTo(const QPointF &point) { this->point = point; }
    Q_INVOKABLE QVariant echo(const QVariant &value) { return value; }
    Q_INVOKABLE QString name(const QString &first, const QString &last) { return first + ' ' + last; }
    Q_INVOKABLE void touch() { ++calls; }

    bool flag = false;
    // Starts away from the origin, so that a point of (0, 0) afterwards proves that the call
    // really stored something.
    QPointF point { -1, -1 };
    // Counts the calls of the methods without a result value of their own, so that a call refused
    // by its return value but still carried out would be noticed.
    int calls = 0;

public slots:
    // A slot is no method exposed for calls by name.
    void hidden() { ++calls; }
};

TEST(InvocationTest, ConvertsArgumentsToTheParameterTypes)
{
    Target target;
    // The result is an optional QVariant. A void method gives one that is present but invalid,
    // which equals QVariant(); a refused call gives no value and would compare unequal.
    EXPECT_EQ(VLInvocation::invokeWithTargetActionArguments(&target, "setFlag", { 1 }), QVariant());
    EXPECT_TRUE(target.flag);

    // Each value is converted on its own to the declared type: 2.0 becomes the int 2 and the text
    // "0.5" the double 0.5, which add up to 2.5.
    const auto sum
        = VLInvocation::invokeWithTargetActionArguments(&target, "sum", { 2.0, QStringLiteral("0.5") });
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(sum->toDouble(), 2.5);

    // A missing structure is a zero-filled one.
    EXPECT_TRUE(VLInvocation::invokeWithTargetActionArguments(&target, "moveTo", { QVariant() }));
    EXPECT_EQ(target.point, QPointF(0, 0));

    // A QVariant parameter takes the value as it came.
    const QVariantMap map { { QStringLiteral("k"), 1 } };
    // The map must reach the parameter as one value, neither converted nor unpacked into several
    // arguments.
    EXPECT_EQ(VLInvocation::invokeWithTargetActionArguments(&target, "echo", { map }), QVariant(map));
}

TEST(InvocationTest, ResultsComeBackByTheirType)
{
    Target target;
    const auto frame = VLInvocation::invokeWithTargetActionArguments(&target, "frame", {});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->typeId(), QMetaType::QRectF);
    EXPECT_EQ(frame->toRectF(), QRectF(1, 2, 3, 4));

    // Success without a result and refusal have to stay distinguishable, so both the presence of
    // the optional and the invalid value inside it are checked.
    const auto none = VLInvocation::invokeWithTargetActionArguments(&target, "touch", {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isValid());
    EXPECT_EQ(target.calls, 1);
}

TEST(InvocationTest, SurplusValuesAreIgnored)
{
    Target target;
    // The method takes two parameters, so the first two values are used and the 3 and the null
    // value after them do no harm.
    const auto name = VLInvocation::invokeWithTargetActionArguments(
        &target, "name", { QStringLiteral("Ada"), QStringLiteral("Lovelace"), 3, QVariant() });
    ASSERT_TRUE(name);
    EXPECT_EQ(name->toString(), QStringLiteral("Ada Lovelace"));
}

// A refusal must come before the method runs, so every value has to be converted first. In "sum"
// the second value is fine, but the first one alone stops the call. A null value is refused for a
// bool, although for a structure it stands for zeros.
TEST(InvocationTest, RefusedCallsInvokeNothing)
{
    struct Case {
        const char *action;
        QVariantList arguments;
        const char *why;
    };
    const Case cases[] = {
        { "noSuchMethod", {}, "unknown name" },
        { "hidden", {}, "a slot, not an exposed method" },
        { "deleteLater", {}, "inherited slot" },
        { "destroyed", {}, "a signal" },
        { "setFlag", {}, "too few values" },
        { "name", { QStringLiteral("Ada") }, "too few values" },
        { "setFlag", { QVariant() }, "no truth value in null" },
        { "sum", { QStringLiteral("two"), 1 }, "text that is no number" },
        { "moveTo", { QStringLiteral("here") }, "text that is no point" },
        { "", {}, "empty name" },
    };
    for (const Case &c : cases) {
        // A fresh target for each case keeps its counter and flag at their starting values, so an
        // unwanted call is blamed on the right case.
        Target target;
        EXPECT_FALSE(VLInvocation::invokeWithTargetActionArguments(&target, c.action, c.arguments))
            << c.action << ": " << c.why;
        EXPECT_EQ(target.calls, 0) << c.action;
        EXPECT_FALSE(target.flag) << c.action;
    }
    // A null target is refused like an unknown name, so callers may pass one on without checking
    // it first.
    EXPECT_FALSE(VLInvocation::invokeWithTargetActionArguments(nullptr, "touch", {}));
}

} // namespace

#include "InvocationTest.moc"
