// Which received notifications go on to the main thread: a number of one name in each second, and a
// bounded backlog of those not delivered yet.
#include "platform/NotificationGate.h"

#include <gtest/gtest.h>

namespace {

using platform::NotificationGate;
using Verdict = NotificationGate::Verdict;

const QString kName = QStringLiteral("a.b.c.message");

TEST(NotificationGate, ANameGetsItsNumberInEachSecondAndItsFirstDropIsTheOneReported)
{
    NotificationGate gate;
    gate.setRate(kName, 3);
    // With a rate of 3, the fourth message of second 5 (at 5600) is dropped and reported, the
    // fifth (at 5999) dropped silently. 6000 starts a new count, and so does 4000, although it is
    // earlier.
    const struct
    {
        qint64 at;
        Verdict verdict;
        bool reported;
    } steps[] = {
        {5000, Verdict::Pass, false},        {5001, Verdict::Pass, false},
        {5500, Verdict::Pass, false},        {5600, Verdict::TooFrequent, true},
        {5999, Verdict::TooFrequent, false}, {6000, Verdict::Pass, false}, // a new second
        {6001, Verdict::Pass, false},        {6002, Verdict::Pass, false},
        {6003, Verdict::TooFrequent, true},  {4000, Verdict::Pass, false}, // a clock that went back
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        const NotificationGate::Decision decision = gate.admit(kName, 10, step.at);
        EXPECT_EQ(decision.verdict, step.verdict);
        EXPECT_EQ(decision.firstInSecond, step.reported);
        // Only an admitted message takes up backlog, so only that is given back, with the size it
        // was admitted with.
        if (decision.verdict == Verdict::Pass)
            gate.release(10);
    }

    // Without a rate, and for a name not observed, any number passes.
    gate.setRate(kName, 0);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(gate.admit(kName, 10, 7000).verdict, Verdict::Pass);
        EXPECT_EQ(gate.admit(QStringLiteral("x.y.z.other"), 10, 7000).verdict, Verdict::Pass);
        gate.release(10);
        gate.release(10);
    }
}

TEST(NotificationGate, TheBacklogIsBoundedByCountAndBytesUntilTheMainThreadCatchesUp)
{
    NotificationGate gate;
    gate.setRate(kName, 0);
    // No rate applies here, so a refusal can come only from the backlog. The messages stay
    // unreleased to fill it by count.
    for (int i = 0; i < NotificationGate::maximumBacklog; ++i)
        ASSERT_EQ(gate.admit(kName, 100, 1000).verdict, Verdict::Pass);
    NotificationGate::Decision decision = gate.admit(kName, 100, 1000);
    EXPECT_EQ(decision.verdict, Verdict::Backlog);
    EXPECT_TRUE(decision.firstInSecond);
    decision = gate.admit(kName, 100, 1001);
    EXPECT_EQ(decision.verdict, Verdict::Backlog);
    EXPECT_FALSE(decision.firstInSecond);
    // One delivery makes room for exactly one more message, so the backlog is full again after the
    // next line and the loop below empties it.
    gate.release(100);
    EXPECT_EQ(gate.admit(kName, 100, 1002).verdict, Verdict::Pass);
    for (int i = 0; i < NotificationGate::maximumBacklog; ++i)
        gate.release(100);

    // Now the bytes are the limit: with most - 10 pending, 20 more would exceed it by 10.
    const qint64 most = NotificationGate::maximumBacklogBytes;
    EXPECT_EQ(gate.admit(kName, most - 10, 3000).verdict, Verdict::Pass);
    decision = gate.admit(kName, 20, 3000);
    EXPECT_EQ(decision.verdict, Verdict::Backlog);
    EXPECT_TRUE(decision.firstInSecond); // a new second reports again
    // The refused 20 bytes were not counted, so 10 more reach the limit exactly, which still
    // passes.
    EXPECT_EQ(gate.admit(kName, 10, 3000).verdict, Verdict::Pass);
    gate.release(most - 10);
    EXPECT_EQ(gate.admit(kName, 20, 3000).verdict, Verdict::Pass);
}

} // namespace
