// The Linux reader on a fake app, without a desktop: what a reading holds
// when reads fail, time out, meet huge or self-managed lists, cycles, or a
// window that closes mid-read; and that it says what it left out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/desktop/helper_error.h"
#include "fake_atspi_source.h"
#include "linux/atspi_snapshot.h"
#include "sim/virtual_clock.h"

namespace quill::linux_desktop::testing {
namespace {

constexpr std::uint32_t frameRole = 23, panelRole = 39, tableRole = 55, buttonRole = 43;

std::size_t count(const RawNode& node) {
    std::size_t n = 1;
    for (const auto& child : node.children) n += count(*child);
    return n;
}

FoundWindow windowOf() {
    FoundWindow w;
    w.frame = ObjectRef{fakeBus, "/w"};
    w.info.windowId = "w1";
    return w;
}

RawSnapshot read(FakeAtspiSource& app, int maxDepth = 40, int maxNodes = 1000) {
    const FoundWindow window = windowOf();
    return AtspiSnapshot(app, window, "w1", maxDepth, maxNodes).read(false);
}

// (w (g (b1) (b2) (b3)) (ok))
FakeAtspiSource smallApp() {
    FakeAtspiSource app;
    app.add("/w", {.role = frameRole, .name = "w", .children = {"/g", "/ok"}});
    app.add("/g", {.role = panelRole, .children = {"/b1", "/b2", "/b3"}});
    for (const char* b : {"/b1", "/b2", "/b3"}) app.add(b, {.role = buttonRole});
    app.add("/ok", {.role = buttonRole, .states = 1ULL << State::showing});
    return app;
}

TEST(LinuxReader, WhatFailsIsCountedAsLeftOut) {
    struct Case {
        const char* what;
        std::function<void(FakeAtspiSource&)> change;
        std::size_t nodes;  // in the tree
        Omitted omitted;
    };
    const std::vector<Case> cases{
        {"read whole", [](FakeAtspiSource&) {}, 6, {}},
        {"a children read times out",
         [](FakeAtspiSource& a) { a.objects["/g"].faults["children"] = OmitReason::timeout; },
         3,
         {3, 1, 0, 0}},
        {"a children read fails",
         [](FakeAtspiSource& a) { a.objects["/g"].faults["children"] = OmitReason::error; },
         3,
         {3, 0, 1, 0}},
        {"two children cannot be described",
         [](FakeAtspiSource& a) {
             a.objects["/b1"].faults["describe"] = OmitReason::timeout;
             a.objects["/b3"].faults["describe"] = OmitReason::timeout;
         },
         4,
         {2, 1, 0, 0}},
        {"an element's frame cannot be read",
         [](FakeAtspiSource& a) { a.objects["/ok"].faults["extents"] = OmitReason::error; },
         6,
         {0, 0, 1, 0}},
        // g's buttons cannot be described, nor the frames of w and ok.
        {"the window closes mid-read",
         [](FakeAtspiSource& a) { a.vanishAfterDescribes = 2; },
         3,
         {3, 0, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAtspiSource app = smallApp();
        c.change(app);
        RawSnapshot s = read(app);
        EXPECT_EQ(count(*s.root), c.nodes);
        EXPECT_EQ(s.omitted, c.omitted);
        EXPECT_EQ(s.truncated, c.omitted.any());
    }
}

TEST(LinuxReader, TheLimitsCountWhatTheyCut) {
    struct Case {
        int maxDepth;
        int maxNodes;
        std::size_t nodes;
        std::size_t omittedNodes;
    };
    const std::vector<Case> cases{
        {40, 6, 6, 0},   // exactly the budget: whole
        {40, 5, 5, 1},   // ok is left out
        {40, 3, 3, 3},   // b2, b3 and ok
        {1, 100, 3, 3},  // g's three buttons below the depth limit
        {0, 100, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.maxDepth) + " nodes " +
                     std::to_string(c.maxNodes));
        FakeAtspiSource app = smallApp();
        RawSnapshot s = read(app, c.maxDepth, c.maxNodes);
        EXPECT_EQ(count(*s.root), c.nodes);
        EXPECT_EQ(s.omitted.nodes, c.omittedNodes);
        EXPECT_EQ(s.truncated, c.omittedNodes > 0);
        EXPECT_EQ(s.omitted.timeout + s.omitted.error, 0u);
    }
}

// (w (list: 100,000 buttons))
TEST(LinuxReader, AHugeListIsCountedNotDescribedWhole) {
    FakeAtspiSource app;
    app.add("/w", {.role = frameRole, .children = {"/list"}});
    app.add("/list", {.role = panelRole, .generated = 100000});
    RawSnapshot s = read(app, 40, 1000);
    EXPECT_EQ(count(*s.root), 1000u);
    EXPECT_TRUE(s.truncated);
    // Every button that is not in the tree is counted.
    EXPECT_EQ(s.omitted.nodes, 100000u - 998u);
    EXPECT_EQ(s.omitted.timeout + s.omitted.error, 0u);
    // No more are described than the reading could keep.
    EXPECT_LE(app.calls["describe"], 2u * 1000u + 1u);
}

// (w (sheet: manages its descendants, claims 2^31 - 1 cells))
TEST(LinuxReader, ASheetThatManagesItsCellsIsReadInPart) {
    constexpr int manyCells = 2147483647;
    FakeAtspiSource app;
    app.add("/w", {.role = frameRole, .children = {"/sheet"}});
    app.add("/sheet", {.role = tableRole,
                       .states = 1ULL << State::managesDescendants,
                       .generated = 5000,
                       .claimedCount = manyCells});
    ChildBounds bounds;
    bounds.managed = 50;
    const FoundWindow window = windowOf();
    RawSnapshot s = AtspiSnapshot(app, window, "w1", 40, 1000, bounds).read(false);
    // The fake fails the test had every cell been asked for.
    EXPECT_EQ(app.mostChildrenAt, 50u);
    EXPECT_EQ(count(*s.root), 52u);
    EXPECT_TRUE(s.truncated);
    EXPECT_EQ(s.omitted.nodes, std::size_t(manyCells) - 50u);
    EXPECT_EQ(s.omitted.limit, 1u);
}

TEST(LinuxReader, AManagedListWithinTheBoundIsReadWhole) {
    FakeAtspiSource app;
    app.add("/w", {.role = frameRole, .children = {"/list"}});
    app.add("/list",
            {.role = tableRole, .states = 1ULL << State::managesDescendants, .generated = 7});
    ChildBounds bounds;
    bounds.managed = 50;
    const FoundWindow window = windowOf();
    RawSnapshot s = AtspiSnapshot(app, window, "w1", 40, 1000, bounds).read(false);
    EXPECT_EQ(count(*s.root), 9u);
    EXPECT_FALSE(s.truncated);
    EXPECT_EQ(s.omitted, Omitted{});
}

// (w (g (b1) (w again) (g again) (b1 again)))
TEST(LinuxReader, ACycleIsReadOnceAndIsNotACut) {
    FakeAtspiSource app;
    app.add("/w", {.role = frameRole, .children = {"/g"}});
    app.add("/g", {.role = panelRole, .children = {"/b1", "/w", "/g", "/b1"}});
    app.add("/b1", {.role = buttonRole});
    RawSnapshot s = read(app);
    EXPECT_EQ(count(*s.root), 3u);
    EXPECT_FALSE(s.truncated);
}

TEST(LinuxReader, AWindowWhoseAppDoesNotAnswerIsNotAWindowWithoutATree) {
    struct Case {
        const char* what;
        std::optional<OmitReason> fault;  // none: the frame is gone
        ErrorCode code;
        const char* message;
    };
    const std::vector<Case> cases{
        {"no answer", OmitReason::timeout, ErrorCode::actionFailed,
         "the app did not answer its accessibility calls"},
        {"gone", std::nullopt, ErrorCode::windowNotFound, "no window w1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAtspiSource app = smallApp();
        if (c.fault)
            app.objects["/w"].faults["describe"] = *c.fault;
        else
            app.vanishAfterDescribes = 0;
        try {
            read(app);
            ADD_FAILURE() << "read";
        } catch (const HelperError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(LinuxReader, ASlowAppIsReadAsFarAsTheBudgetAndTheRestCounted) {
    // (w (a (b (c x1 x2 x3)))), each describe batch taking 0.3 s of a 1 s budget.
    struct Case {
        const char* what;
        double perBatch;
        std::size_t nodes;
        Omitted omitted;
    };
    const std::vector<Case> cases{
        {"within the budget", 0.1, 7, {}},
        {"past it", 0.3, 4, {3, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAtspiSource app;
        app.add("/w", {.role = frameRole, .children = {"/a"}});
        app.add("/a", {.role = panelRole, .children = {"/b"}});
        app.add("/b", {.role = panelRole, .children = {"/c"}});
        app.add("/c", {.role = panelRole, .children = {"/x1", "/x2", "/x3"}});
        for (const char* x : {"/x1", "/x2", "/x3"}) app.add(x, {.role = buttonRole});
        sim::VirtualClock clock;
        app.beforeDescribe = [&] { clock.advance(c.perBatch); };
        WaitDeadline budget(clock, 1.0);
        const FoundWindow window = windowOf();
        const RawSnapshot shot =
            AtspiSnapshot(app, window, "w1", 40, 1000, {}, &budget).read(false);
        EXPECT_EQ(count(*shot.root), c.nodes);
        EXPECT_EQ(shot.omitted, c.omitted);
        EXPECT_EQ(shot.truncated, c.omitted.any());
        // Every node of the window is either in the tree or counted as left out.
        EXPECT_EQ(count(*shot.root) + shot.omitted.nodes, 7U);
    }
}

}  // namespace
}  // namespace quill::linux_desktop::testing
