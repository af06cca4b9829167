// App identities: building from JSON, their JSON form, and the matching rule
// that block lists and expected apps rely on.
#include <string>

#include <gtest/gtest.h>

#include "core/desktop/app_identity.h"
#include "core/wire.h"

namespace quill {
namespace {

std::optional<AppIdentity> fromText(const char* json) {
    Json value = Json::parse(json);
    return AppIdentity::fromJson(&value);
}

AppIdentity onlyPlatform(const char* platform) {
    AppIdentity app;
    app.platform = platform;
    return app;
}

AppIdentity identity(const char* json) {
    auto built = fromText(json);
    EXPECT_TRUE(built) << json;
    return built.value_or(AppIdentity{});
}

TEST(AppIdentityTest, BuildsOnlyFromAnObjectWithAKnownPlatform) {
    EXPECT_FALSE(AppIdentity::fromJson(nullptr));
    const char* refused[] = {
        "null",
        R"("macos")",
        "[]",
        R"([{"platform":"macos"}])",
        "{}",
        R"({"bundleId":"com.apple.mail"})",
        R"({"platform":"android","bundleId":"com.apple.mail"})",
        R"({"platform":"Linux"})",
        R"({"platform":"MacOS"})",
        R"({"platform":"macos "})",
        R"({"platform":1})",
        R"({"platform":null})",
        R"({"platform":["macos"]})",
    };
    for (const char* json : refused) EXPECT_FALSE(fromText(json)) << json;

    AppIdentity bare = identity(R"({"platform":"macos"})");
    EXPECT_EQ(bare, onlyPlatform("macos"));
    EXPECT_EQ(identity(R"({"platform":"windows"})").platform, "windows");
    EXPECT_EQ(identity(R"({"platform":"linux"})").platform, "linux");
}

TEST(AppIdentityTest, FieldsOfTheWrongTypeAreIgnored) {
    AppIdentity app =
        identity(R"({"platform":"macos","bundleId":5,"teamId":null,"exePath":["x"],"publisher":{},)"
                 R"("signatureValid":"true","name":true,"path":1.5})");
    EXPECT_EQ(app, onlyPlatform("macos"));
    EXPECT_EQ(identity(R"({"platform":"macos","signatureValid":1})").signatureValid, std::nullopt);
    EXPECT_EQ(identity(R"({"platform":"macos","signatureValid":false})").signatureValid, false);
}

TEST(AppIdentityTest, JsonLeavesAbsentFieldsOut) {
    AppIdentity mail{"macos",      "com.apple.mail",
                     std::nullopt, std::nullopt,
                     std::nullopt, true,
                     "Mail",       "/System/Applications/Mail.app"};
    EXPECT_EQ(
        Wire::encode(mail.json()),
        R"({"bundleId":"com.apple.mail","name":"Mail","path":"/System/Applications/Mail.app",)"
        R"("platform":"macos","signatureValid":true})");
    EXPECT_EQ(Wire::encode(onlyPlatform("windows").json()), R"({"platform":"windows"})");

    AppIdentity full{"windows", "b", "T1", R"(C:\Apps\X.exe)", "X Corp", false, "X", "C:\\Apps"};
    Json written = full.json();
    EXPECT_EQ(written.size(), 8u);
    EXPECT_EQ(AppIdentity::fromJson(&written), full);
}

struct MatchCase {
    const char* name;
    const char* app;    // the real app
    const char* other;  // the wanted or blocked identity
    bool matches;
};

TEST(AppIdentityTest, Matching) {
    const MatchCase cases[] = {
        {"same bundle id, other fields differ",
         R"({"platform":"macos","bundleId":"com.a.B","teamId":"T1","name":"B","path":"/x"})",
         R"({"platform":"macos","bundleId":"com.a.B","teamId":"T2","name":"C","path":"/y"})", true},
        {"bundle ids differ in case", R"({"platform":"macos","bundleId":"com.a.B"})",
         R"({"platform":"macos","bundleId":"com.a.b"})", false},
        {"both without bundle id", R"({"platform":"macos","name":"X"})",
         R"({"platform":"macos","name":"X"})", false},
        {"wanted has no bundle id", R"({"platform":"macos","bundleId":"com.a.B"})",
         R"({"platform":"macos","teamId":"T1"})", false},
        {"macos never matches windows",
         R"({"platform":"macos","bundleId":"com.a.B","exePath":"C:\\X.exe"})",
         R"({"platform":"windows","bundleId":"com.a.B","exePath":"C:\\X.exe"})", false},
        {"exe path ignoring case, no publisher wanted",
         R"({"platform":"windows","exePath":"C:\\Apps\\X.exe","publisher":"X Corp"})",
         R"({"platform":"windows","exePath":"c:\\apps\\x.EXE"})", true},
        {"exe path ignoring non-ASCII case",
         R"({"platform":"windows","exePath":"C:\\Prog\\Ärger.exe"})",
         R"({"platform":"windows","exePath":"c:\\prog\\ärger.exe"})", true},
        {"exe path and publisher both equal",
         R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"X Corp"})",
         R"({"platform":"windows","exePath":"c:\\x.exe","publisher":"X Corp"})", true},
        {"exe path equal, publisher differs",
         R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"X Corp"})",
         R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"x corp"})", false},
        {"publisher wanted, app has none", R"({"platform":"windows","exePath":"C:\\X.exe"})",
         R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"X Corp"})", false},
        {"exe path wanted, app has none", R"({"platform":"windows","publisher":"X Corp"})",
         R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"X Corp"})", false},
        {"exe paths differ", R"({"platform":"windows","exePath":"C:\\X.exe"})",
         R"({"platform":"windows","exePath":"C:\\Y.exe"})", false},
        {"publisher alone", R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"X Corp"})",
         R"({"platform":"windows","publisher":"X Corp"})", true},
        {"publisher alone, differs", R"({"platform":"windows","publisher":"X Corp"})",
         R"({"platform":"windows","publisher":"Y Corp"})", false},
        {"neither exe path nor publisher wanted",
         R"({"platform":"windows","exePath":"C:\\X.exe","publisher":"X Corp"})",
         R"({"platform":"windows","name":"X"})", false},
        {"windows bundle id plays no part", R"({"platform":"windows","bundleId":"com.a.B"})",
         R"({"platform":"windows","bundleId":"com.a.B"})", false},
        {"linux bundle id ignoring ASCII case", R"({"platform":"linux","bundleId":"XTerm"})",
         R"({"platform":"linux","bundleId":"xterm"})", true},
        {"linux bundle id, non-ASCII case counts",
         R"({"platform":"linux","bundleId":"org.example.Ärger"})",
         R"({"platform":"linux","bundleId":"org.example.ärger"})", false},
        {"linux bundle ids differ, exe path equal",
         R"({"platform":"linux","bundleId":"org.a.B","exePath":"/usr/bin/b"})",
         R"({"platform":"linux","bundleId":"org.a.C","exePath":"/usr/bin/b"})", true},
        {"linux exe path alone", R"({"platform":"linux","exePath":"/usr/bin/b"})",
         R"({"platform":"linux","exePath":"/usr/bin/b"})", true},
        {"linux exe path differs in case",
         R"({"platform":"linux","bundleId":"org.a.B","exePath":"/usr/bin/b"})",
         R"({"platform":"linux","exePath":"/usr/bin/B"})", false},
        {"linux exe path wanted, app has none", R"({"platform":"linux","bundleId":"org.a.B"})",
         R"({"platform":"linux","exePath":"/usr/bin/b"})", false},
        {"linux neither named", R"({"platform":"linux","bundleId":"org.a.B","name":"B"})",
         R"({"platform":"linux","name":"B"})", false},
        {"linux never matches macos", R"({"platform":"linux","bundleId":"com.a.B"})",
         R"({"platform":"macos","bundleId":"com.a.B"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identity(c.app).matches(identity(c.other)), c.matches) << c.name;
}

}  // namespace
}  // namespace quill
