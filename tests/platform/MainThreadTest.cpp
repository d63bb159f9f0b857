/*
 * Queues fifty functions from a worker thread and checks that they run in order on the main
 * thread.
 */
#include "platform/MainThread.h"
#include "tests/common/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(MainThread, QueuedFunctionsRunOnTheMainThreadInOrder)
{
    std::vector<int> order;
    std::vector<bool> onMain;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            platform::performOnMainThread([&, i] {
                order.push_back(i);
                onMain.push_back(platform::isMainThread());
            });
    });
    worker.join();
    // join() ends only the queueing; the functions run on this thread, during the wait.
    ASSERT_TRUE(fwtest::waitUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_TRUE(onMain[i]);
    }
}
