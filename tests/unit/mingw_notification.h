// GoogleTest's Notification for MinGW's win32 thread model, which has no std::mutex for
// GoogleTest's own to be built on; included ahead of every file of the Windows unit tests.
#pragma once

#include <atomic>

namespace testing {
namespace internal {

// Lets one thread wait until another has notified it.
// NOTE: only GoogleTest's own thread helpers wait on it, and the unit tests start no thread, so a
// waiter that spins is enough.
class Notification {
public:
    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
