// The program tears down what it made once its form closes: the X server sees it free the GC
// and destroy the form's window over its own connection, before that connection closes (when the
// server would destroy what is left of it anyway). Watched with the RECORD extension, which reports
// every request of the program's client, and the client's end.
// NOTE: GoogleTest first: Xlib defines None and Bool as macros, which GoogleTest uses as names.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "x11_harness.h"

#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace {

// What the server saw of one client: the core requests recorded, in order, and whether it ended.
struct RecordedClient {
    struct Request {
        int opcode;
        XID resource;  // the request's first field: the window or GC it names
    };
    std::vector<Request> requests;
    bool started = false;  // the server records from here on
    bool died = false;
};

// Keeps one recorded request or the client's end.
void OnRecorded(XPointer closure, XRecordInterceptData* data) {
    auto* recorded = reinterpret_cast<RecordedClient*>(closure);
    if (data->category == XRecordFromClient && data->data_len >= 2) {
        const auto* request = reinterpret_cast<const xResourceReq*>(data->data);
        XID resource = request->id;
        if (data->client_swapped) resource = __builtin_bswap32(static_cast<std::uint32_t>(resource));
        recorded->requests.push_back({request->reqType, resource});
    } else if (data->category == XRecordStartOfData) {
        recorded->started = true;
    } else if (data->category == XRecordClientDied) {
        recorded->died = true;
    }
    XRecordFreeData(data);
}

struct TeardownCase {
    const char* name;
    int opcode;  // the core request that frees the resource
};
void PrintTo(const TeardownCase& c, std::ostream* out) { *out << c.name; }

class TeardownTest : public ::testing::TestWithParam<TeardownCase> {};

// The one request of the case names a resource of the program's, and the window's destruction
// names the very window the program showed; both come before the client's end.
TEST_P(TeardownTest, FreedOverTheProgramsConnectionBeforeItEnds) {
    const TeardownCase& c = GetParam();
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    int major = 0, minor = 0;
    ASSERT_TRUE(XRecordQueryVersion(client.display(), &major, &minor)) << "the server has no RECORD extension";

    harness::ChildProcess program({PROJECT1_PATH}, {{"DISPLAY", server.display()}});
    const Window window = client.FindWindowByName(harness::kCaption, harness::kTimeout, true);
    ASSERT_NE(window, 0u) << program.Stderr();

    // NOTE: a resource's ID names the client that made it: the context records that client only.
    std::unique_ptr<XRecordRange, int (*)(void*)> range(XRecordAllocRange(), XFree);
    range->core_requests.first = static_cast<unsigned char>(c.opcode);
    range->core_requests.last = static_cast<unsigned char>(c.opcode);
    range->client_died = True;
    XRecordClientSpec programClient = window;
    XRecordRange* ranges[] = {range.get()};
    const XRecordContext context = XRecordCreateContext(client.display(), 0, &programClient, 1, ranges, 1);
    ASSERT_NE(context, 0u);
    XSync(client.display(), False);
    // NOTE: the recorded data arrives on a connection of its own.
    Display* data = XOpenDisplay(server.display().c_str());
    ASSERT_NE(data, nullptr);
    RecordedClient recorded;
    ASSERT_TRUE(XRecordEnableContextAsync(data, context, OnRecorded, reinterpret_cast<XPointer>(&recorded)));
    // NOTE: the two connections are not ordered: the close is sent once the server says that it
    // records, or the program could free its resources before.
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            XRecordProcessReplies(data);
            return recorded.started;
        },
        harness::kTimeout))
        << "the server did not start recording";

    client.SendDeleteWindow(window);
    const bool ended = harness::WaitUntil(
        [&] {
            XRecordProcessReplies(data);
            return recorded.died;
        },
        harness::kTimeout);
    EXPECT_TRUE(ended) << "the server saw no end of the program's client";
    EXPECT_EQ(program.WaitExit(harness::kTimeout), 0) << program.Stderr();
    XRecordDisableContext(client.display(), context);
    XRecordFreeContext(client.display(), context);
    XSync(client.display(), False);
    XCloseDisplay(data);

    ASSERT_FALSE(recorded.requests.empty()) << "the program closed its connection without request " << c.opcode;
    if (c.opcode == X_DestroyWindow) {
        bool destroyedItsWindow = false;
        for (const auto& request : recorded.requests) destroyedItsWindow |= request.resource == window;
        EXPECT_TRUE(destroyedItsWindow) << "DestroyWindow came, but not for the window 0x" << std::hex << window;
    }
}

INSTANTIATE_TEST_SUITE_P(Teardown, TeardownTest,
                         ::testing::Values(TeardownCase{"DestroyWindow", X_DestroyWindow},
                                           TeardownCase{"FreeGC", X_FreeGC}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
