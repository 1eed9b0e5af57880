// Each thread's alternate signal stack: its own, installed once.
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

#include "records/ThreadSignalStack.h"

namespace {

stack_t CurrentStack()
{
    stack_t current{};
    // A null first argument changes nothing and only asks for the calling thread's stack, so this
    // must run on the thread under test.
    sigaltstack(nullptr, &current);
    return current;
}

TEST(ThreadSignalStack, EachThreadGetsItsOwnStackOnce)
{
    stack_t first{}, again{}, other{};
    bool had = true;
    std::thread([&] {
        had = CThreadSignalStack::HasStack();
        ASSERT_TRUE(CThreadSignalStack::Ensure());
        first = CurrentStack();
        ASSERT_TRUE(CThreadSignalStack::Ensure());
        again = CurrentStack();
    }).join();
    std::thread([&] {
        ASSERT_TRUE(CThreadSignalStack::Ensure());
        EXPECT_TRUE(CThreadSignalStack::HasStack());
        other = CurrentStack();
    }).join();
    EXPECT_FALSE(had);
    EXPECT_EQ(0, first.ss_flags & SS_DISABLE);
    EXPECT_EQ(CThreadSignalStack::kStackSize, first.ss_size);
    EXPECT_EQ(first.ss_sp, again.ss_sp);
    // The address is not compared with the first thread's: that thread has ended, and its memory
    // may be handed out again.
    EXPECT_EQ(CThreadSignalStack::kStackSize, other.ss_size);
}

} // namespace
