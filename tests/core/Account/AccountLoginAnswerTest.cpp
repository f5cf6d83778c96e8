/*
 * Feeds raw sign-in answers to VLAccountLoginAnswer::parse and checks what it makes of them. The
 * parser sorts every body into signed in, invalid user id or refused, and resultDictionary() turns
 * that into the map callers receive. Bodies that are no JSON object count as refused. No service
 * or home is needed, as the parser works on the bytes alone.
 */
#include "core/Account/VLAccountLoginAnswer.h"

#include <gtest/gtest.h>

namespace {

using Kind = VLAccountLoginAnswer::Kind;

TEST(AccountLoginAnswerTest, ReadsEachKindOfAnswer)
{
    const QVariantMap success { { "result", true } };
    // The errorSource is 0 here, where the answer claims success but its uid is unusable, and 1 in
    // the refusals below.
    const QVariantMap invalidUid { { "result", false }, { "errorCode", 1 },
        { "errorMessage", "invalid user id" }, { "errorSource", 0 } };
    // A uid may be a number or a text of digits. Anything else is refused whole: 10.5 must not
    // become 10. In refusals, errorCode and errorMessage appear only if the body has a result or a
    // message.
    const struct {
        const char *name;
        QByteArray body;
        Kind kind;
        qint64 uid;
        QVariantMap dictionary;
    } cases[] = {
        { "number uid", R"({"result":1,"user_id":1001,"key":"k","vorauth":"v"})", Kind::SignedIn, 1001,
            success },
        { "digits uid, result as text", R"({"result":"1","user_id":"1002"})", Kind::SignedIn, 1002, success },
        { "no user_id", R"({"result":1,"key":"k"})", Kind::InvalidUserId, 0, invalidUid },
        { "uid naming a path", R"({"result":1,"user_id":"../x"})", Kind::InvalidUserId, 0, invalidUid },
        { "uid with a fraction", R"({"result":1,"user_id":10.5})", Kind::InvalidUserId, 0, invalidUid },
        { "negative uid", R"({"result":1,"user_id":-4})", Kind::InvalidUserId, 0, invalidUid },
        { "uid as an object", R"({"result":1,"user_id":{}})", Kind::InvalidUserId, 0, invalidUid },
        { "refused", R"({"result":102,"message":"wrong password"})", Kind::Refused, 0,
            { { "result", false }, { "errorCode", 102 }, { "errorMessage", "wrong password" },
                { "errorSource", 1 } } },
        { "no result", R"({"message":"m"})", Kind::Refused, 0,
            { { "result", false }, { "errorMessage", "m" }, { "errorSource", 1 } } },
        { "not JSON", "<html>502</html>", Kind::Refused, 0, { { "result", false }, { "errorSource", 1 } } },
        { "a JSON array", "[1]", Kind::Refused, 0, { { "result", false }, { "errorSource", 1 } } },
        { "empty", "", Kind::Refused, 0, { { "result", false }, { "errorSource", 1 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VLAccountLoginAnswer answer = VLAccountLoginAnswer::parse(c.body);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.uid, c.uid);
        // Compares whole maps, so a surplus key fails as well as a missing one.
        EXPECT_EQ(answer.resultDictionary(), c.dictionary);
    }
}

TEST(AccountLoginAnswerTest, TokensAndRegionAreTakenOnlyAsText)
{
    // A region of spaces only becomes null, but " cn " keeps its spaces. The numbers 5 and true
    // are not turned into text, and the sign-in still succeeds without them.
    const struct {
        const char *name;
        QByteArray body;
        QString key;
        QString vorAuth;
        QString region;
    } cases[] = {
        { "all present", R"({"result":1,"user_id":1,"key":"k","vorauth":"v","region_domain":" cn "})", "k",
            "v", " cn " },
        { "no vorauth, blank region", R"({"result":1,"user_id":1,"key":"k","region_domain":"  "})", "k",
            QString(), QString() },
        { "numbers instead of text", R"({"result":1,"user_id":1,"key":5,"vorauth":true})", QString(),
            QString(), QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VLAccountLoginAnswer answer = VLAccountLoginAnswer::parse(c.body);
        ASSERT_EQ(answer.kind, Kind::SignedIn);
        EXPECT_EQ(answer.key, c.key);
        // Null and empty texts compare equal in Qt, so the null state is checked separately to
        // keep an absent token apart from an empty one.
        EXPECT_EQ(answer.vorAuth.isNull(), c.vorAuth.isNull());
        EXPECT_EQ(answer.vorAuth, c.vorAuth);
        EXPECT_EQ(answer.regionDomain, c.region);
        EXPECT_EQ(answer.regionDomain.isNull(), c.region.isNull());
    }
}

} // namespace
