// The camera-server client against the fake camera server.
#include "BridgeFixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <thread>

using namespace zrm;
using namespace zrm::test;
using fake::TFakeReply;
using Fault = fake::TFakeReply::Fault;

// The fake server logs the targets it receives, and whole strings are compared, so the order of
// the parameters and the closing master=1 count as much as the values.
TEST_F(BridgeTest, RequestTargetsCarryMasterAndEncodedValues)
{
    bridge->SendMasterHello();
    bridge->GetResolutions(0);
    // The rate goes out as a whole number, rounded rather than cut off: 29.97 has to arrive as
    // fps=30.
    bridge->StartCapture(1, 640, 480, 29.97, "MJPG");
    // An empty format leaves the parameter out of the target; an empty "format=" would not match
    // the expected string.
    bridge->StartCapture(2, 800, 600, 15, "");
    // Unencoded, the & would start a new parameter and the # would end the query. Encoded, "&x=1
    // #" becomes %26x%3D1%20%23 and stays one value.
    bridge->StartCapture(3, 320, 240, 30, "&x=1 #");
    bridge->StopCapture();
    Drain();
    const QStringList r = server.Requests();
    const QStringList expected = {
        "/master?action=hello&master=1",
        "/resolutions?cam=0&master=1",
        "/start?cam=1&width=640&height=480&fps=30&format=MJPG&master=1",
        "/start?cam=2&width=800&height=600&fps=15&master=1",
        "/start?cam=3&width=320&height=240&fps=30&format=%26x%3D1%20%23&master=1",
        "/stop?master=1",
    };
    // Membership is tested instead of equal lists, because /frame requests may stand between the
    // commands while a capture is on.
    for (const QString &target : expected)
        EXPECT_TRUE(r.contains(target)) << target.toStdString() << "\n got: " << r.join('\n').toStdString();
    // The hello has to come first, since the other commands are not sent until the bridge holds
    // the master role.
    EXPECT_EQ(r.first(), expected.first());
    // The captures are started and stopped in quick succession, so a /frame request may or may not
    // have gone out. Having none is accepted as long as capturing is off.
    EXPECT_TRUE(r.contains("/frame?master=1") || !bridge->Capturing());
}

// The body is searched for an exact piece of text and not parsed as JSON. A space after the colon
// or a capital OK therefore fails, while text around a matching object does no harm.
TEST(BridgeRules, PingBodies)
{
    const struct {
        const char *body;
        bool ok;
    } cases[] = {
        {"{\"status\":\"ok\"}", true},
        {"{\"status\": \"ok\"}", false},
        {"xx {\"a\":1,\"status\":\"ok\",\"b\":2} yy", true},
        {"{\"status\":\"OK\"}", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PingBodyOk(c.body), c.ok) << c.body;
}

// A reply with the wrong body turns Connected off without an error: Connect() asks for the state,
// and getting "no" for an answer is not a failed request.
TEST_F(BridgeTest, PingSetsConnectedFromTheBody)
{
    bridge->SendMasterHello();
    for (const auto &[body, ok] : {std::pair{"{\"status\":\"ok\"}", true}, {"{\"status\": \"ok\"}", false}}) {
        server.SetReply("/ping", TFakeReply::Json(body));
        // The count is taken before Connect(), so the wait for n + 1 cannot be met by the ping of
        // the round before.
        const int n = server.CountRequests("/ping");
        bridge->Connect();
        ASSERT_TRUE(WaitRequests("/ping", n + 1));
        Drain();
        EXPECT_EQ(bridge->Connected(), ok) << body;
    }
    EXPECT_TRUE(errors.isEmpty());
}

// A start counts for JSON true, the number 1 and the strings "TRUE" and "1". A missing key,
// unparsable text or "yes" leaves capturing off, and none of these replies is reported as an
// error.
TEST_F(BridgeTest, StartReplies)
{
    const struct {
        const char *body;
        bool capturing;
    } cases[] = {
        {"{\"ok\":true}", true},  {"{\"ok\":1}", true},        {"{\"ok\":\"TRUE\"}", true},
        {"{\"ok\":\"1\"}", true}, {"{\"ok\":false}", false},   {"{}", false},
        {"not json", false},      {"{\"ok\":\"yes\"}", false},
    };
    bridge->SendMasterHello();
    for (const auto &c : cases) {
        server.SetReply("/start", TFakeReply::Json(c.body));
        server.SetReply("/frame", TFakeReply::Faulty(Fault::Refuse)); // no frame traffic to wait for
        // Capturing may still be on from the case before. Stopping and draining first means that
        // the check below sees the effect of this reply alone.
        bridge->StopCapture();
        Drain();
        bridge->StartCapture(0, 640, 480, 30, "MJPG");
        Drain();
        EXPECT_EQ(bridge->Capturing(), c.capturing) << c.body;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A reply has three possible outcomes: a list event, an error, or neither. Text that is not JSON
// and an object without the key pass silently; JSON of the wrong shape is an error.
TEST_F(BridgeTest, CameraListReplies)
{
    const struct {
        const char *body;
        bool event;
        bool error;
    } cases[] = {
        {R"({"cameras":[{"index":0,"name":"A","device":"d0"},{"index":3,"name":"B","device":"d1"}]})", true,
         false},
        {R"({"other":[]})", false, false},              // no key
        {R"({"cameras":5})", false, true},              // not an array
        {R"({"cameras":[{"name":"A"}]})", false, true}, // entry without index
        {R"({"cameras":[{"index":1.5}]})", false, true},
        {R"({"cameras":[7]})", false, true}, // entry not an object
        {"not json", false, false},
        {"5", false, true}, // JSON, but no object
    };
    bridge->SendMasterHello();
    for (const auto &c : cases) {
        server.SetReply("/cameras", TFakeReply::Json(c.body));
        errors.clear();
        cameraEvents = 0;
        bridge->GetCameras();
        Drain();
        // Some cases expect that nothing arrives, so the loop runs a little longer to let a late
        // callback show itself.
        Spin(20);
        // For a good list exactly one event is demanded, so a list delivered twice fails as well.
        EXPECT_EQ(cameraEvents == 1, c.event) << c.body;
        EXPECT_EQ(!errors.isEmpty(), c.error) << c.body;
    }
    // The first case gave the list in order, texts as sent.
    server.SetReply("/cameras",
                    TFakeReply::Json(R"({"cameras":[{"index":0,"name":"Cam\u0007 A\n","device":"d0"}]})"));
    // The counter still stands at 0 here, because the last case of the loop gave no event, so the
    // wait for 1 needs no reset.
    bridge->GetCameras();
    ASSERT_TRUE(WaitUntil([&] { return cameraEvents == 1; }));
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras[0].Name, "Cam A"); // control characters dropped
}

// A cache miss returns false and sends the request itself. The reply then raises OnResolutions and
// answers later calls for the same camera from memory.
TEST_F(BridgeTest, ResolutionListIsCachedPerCamera)
{
    server.SetResolutions(
        2, QJsonArray{QJsonObject{{"width", 640}, {"height", 480}, {"fps", 30}, {"label", "VGA"}}});
    int resEvents = 0;
    bridge->OnResolutions = [&](TCameraBridge *, std::int32_t cam, const TResInfoArray &res) {
        EXPECT_EQ(cam, 2);
        EXPECT_EQ(res.size(), 1);
        ++resEvents;
    };
    bridge->SendMasterHello();
    TResInfoArray res;
    EXPECT_FALSE(bridge->GetCachedResolutions(2, res)); // asks the server
    ASSERT_TRUE(WaitUntil([&] { return resEvents == 1; }));
    // The read succeeds right after the event without another wait, so the list has to be in the
    // cache by the time the event is handled.
    ASSERT_TRUE(bridge->GetCachedResolutions(2, res));
    EXPECT_EQ(res[0].Label_, "VGA");
    // The server's entry has no format field; that gives an empty text and not a rejected entry.
    EXPECT_EQ(res[0].FormatStr, "");
    // Here res still holds camera 2's entry. A miss has to empty it, or the caller could take
    // another camera's list for this one's.
    EXPECT_FALSE(bridge->GetCachedResolutions(1, res));
    EXPECT_TRUE(res.isEmpty());
}

// The five calls before the goodbye are dropped because no hello came first. The goodbye needs no
// role, and as it waits for its answer, the log is read only after the server has replied.
TEST_F(BridgeTest, WithoutMasterRoleOnlyHelloAndGoodbyeGoOut)
{
    bridge->Connect();
    bridge->GetCameras();
    bridge->GetResolutions(0);
    bridge->StartCapture(0, 640, 480, 30, "");
    bridge->GetStatus();
    bridge->SendMasterGoodbyeSync(2000);
    EXPECT_EQ(server.Requests(), QStringList{"/master?action=goodbye&master=1"});
    EXPECT_FALSE(bridge->MasterActive());
    bridge->WatchdogTick(); // no role: no ping
    Spin(100);
    EXPECT_EQ(server.Requests().size(), 1);
}

namespace
{

// Streams frames: hello, a good start, then the fake serves /frame.
void startStream(BridgeTest &, TCameraBridge &bridge, fake::TFakeCamServer &server, int w = 640, int h = 480)
{
    // The size is set before the start, so that the first frames already have the size the capture
    // asks for.
    server.SetFrameSize(w, h);
    bridge.SendMasterHello();
    bridge.StartCapture(0, w, h, 30, "MJPG");
}

} // namespace

TEST_F(BridgeTest, FramesArriveAsOrientedRgb888)
{
    // The server paints a red mark at its top-left corner, and the place where it ends up shows
    // the orientation. The rotation counts quarter turns clockwise: 1 swaps the sides to 480x640
    // and moves the mark to the top right at (479, 0); 3 moves it to the bottom left at (0, 639).
    const struct {
        bool flipH, flipV;
        int rotate;
        QSize size;
        QPoint red; // where the server's top-left mark ends up
    } cases[] = {
        {false, false, 0, {640, 480}, {0, 0}},     {true, false, 0, {640, 480}, {639, 0}},
        {false, true, 0, {640, 480}, {0, 479}},    {false, false, 1, {480, 640}, {479, 0}},
        {false, false, 2, {640, 480}, {639, 479}}, {false, false, 3, {480, 640}, {0, 639}},
    };
    startStream(*this, *bridge, server);
    for (const auto &c : cases) {
        bridge->SetOrientation(c.flipH, c.flipV, c.rotate);
        Spin(60); // a frame made with the old setting may still be on its way
        // Counting starts after the pause, and two further frames are awaited, so lastFrame is one
        // made with the new setting.
        const int seen = frames;
        ASSERT_TRUE(WaitUntil([&] { return frames >= seen + 2; }));
        ASSERT_EQ(lastFrame.format(), QImage::Format_RGB888);
        EXPECT_EQ(lastFrame.size(), c.size) << c.rotate;
        const QColor corner = lastFrame.pixelColor(c.red);
        // JPEG is lossy, so the mark's colour is checked against bounds and not for pure red.
        EXPECT_GT(corner.red(), 200) << c.flipH << c.flipV << c.rotate;
        EXPECT_LT(corner.green(), 60);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(BridgeTest, FrameCounterShowsTheLatestFrameWins)
{
    startStream(*this, *bridge, server);
    ASSERT_TRUE(WaitUntil([&] { return frames >= 3; }));
    // The counter is read back from the picture's own pixels, so a higher value means a newer
    // frame from the server, not just another call of the handler.
    const int first = fake::TFakeCamServer::ReadFrameCounter(lastFrame);
    ASSERT_TRUE(WaitUntil([&] { return frames >= 6; }));
    EXPECT_GT(fake::TFakeCamServer::ReadFrameCounter(lastFrame), first);
    // A main thread that is busy for a while gets the latest frame, not the backlog
    // of about nine; one more may land while the events are being processed.
    QThread::msleep(300);
    // Frames are counted on this thread, so the count cannot have moved during the sleep. The
    // difference below is what one pass of the event loop hands over.
    const int before = frames;
    QCoreApplication::processEvents();
    EXPECT_LE(frames - before, 2);
}

// A body that does not look like a whole JPEG is skipped and leaves the stream running. One with
// both markers that fails to decode counts as a frame failure, and enough of those end the stream.
TEST_F(BridgeTest, BodiesSkippedOrCounted)
{
    // This body and the next open with the JPEG start marker FF D8 but lack the end marker FF D9.
    // This one is also shorter than 100 bytes.
    QByteArray shortBody(99, 'x');
    shortBody[0] = char(0xFF);
    shortBody[1] = char(0xD8);
    QByteArray badEnd(500, '\0');
    badEnd[0] = char(0xFF);
    badEnd[1] = char(0xD8);
    QByteArray garbage(500, 'g'); // JPEG markers around junk: cannot be decoded
    garbage[0] = char(0xFF);
    garbage[1] = char(0xD8);
    garbage[498] = char(0xFF);
    garbage[499] = char(0xD9);
    const struct {
        QByteArray body;
        bool counted;
    } cases[] = {{shortBody, false}, {badEnd, false}, {garbage, true}};
    for (const auto &c : cases) {
        errors.clear();
        startStream(*this, *bridge, server);
        ASSERT_TRUE(WaitUntil([&] { return frames > 0; })); // the period has a frame
        // Ten seconds pass on the bridge's clock at once. The time needed for a loss is then over,
        // and the outcome depends on whether the bodies count as failures.
        clock->now += 10000;
        TFakeReply r = TFakeReply::Json(c.body);
        // Json() serves only to carry the raw bytes; its content type is replaced so that the
        // reply claims to be a picture.
        r.contentType = "image/jpeg";
        server.SetReply("/frame", r);
        const int n = server.CountRequests("/frame");
        // A counted failure backs off up to 800 ms; the sixth request comes after the
        // fifth failure has been judged.
        if (c.counted)
            ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }, 15000));
        else
            ASSERT_TRUE(WaitRequests("/frame", n + 6, 15000));
        Spin(30);
        EXPECT_EQ(!errors.isEmpty(), c.counted) << c.body.size() << errors.join('|').toStdString();
        // Reporting a lost stream also ends the capture, so the two checks have to come out
        // opposite to each other.
        EXPECT_EQ(bridge->Capturing(), !c.counted);
        if (c.counted) {
            EXPECT_TRUE(errors.value(0).startsWith("Video stream lost: ")) << errors.value(0).toStdString();
        }
        // The next round needs good frames again before its own bad body. The frame count is set
        // back to 0 as well, or the wait for a first frame would be met by an old one.
        server.ClearScript();
        bridge->StopCapture();
        frames = 0;
    }
}

TEST_F(BridgeTest, SizeChangeLogsOnlyBeyondTwoPixels)
{
    // The tolerance applies to each side, measured from 640x480. 642x482 is off by 2 both ways and
    // stays silent; 640x483 is off by 3 in height alone and is logged.
    for (const auto &[size, lines] : {std::pair{QSize(642, 482), 0}, {QSize(640, 483), 1}}) {
        logs.clear();
        frames = 0;
        startStream(*this, *bridge, server);
        ASSERT_TRUE(WaitUntil([&] { return frames >= 2; }));
        server.SetFrameSize(size.width(), size.height());
        ASSERT_TRUE(WaitUntil([&] { return lastFrame.size() == size; }));
        const int seen = frames;
        // Three more frames of the new size pass before counting, so a line repeated for each
        // frame would be noticed.
        ASSERT_TRUE(WaitUntil([&] { return frames >= seen + 3; }));
        EXPECT_EQ(
            logs.count(QStringLiteral("[Video] Res changed to %1x%2").arg(size.width()).arg(size.height())),
            lines);
        // The looser filter also catches a line that names some other size, which the exact text
        // above would miss.
        EXPECT_EQ(logs.filter("Res changed").size(), lines);
        bridge->StopCapture();
        server.SetFrameSize(640, 480);
    }
}

// A loss takes both a run of five failed requests and enough time on the clock. With 3000 ms
// passed the fifth failure is let go; with 5000 ms it ends the stream.
TEST_F(BridgeTest, StreamLossOnlyAfterFourSecondsWithAFrame)
{
    // The link's state as the loss is reported: the watchdog's next ping may mark
    // it connected again soon after.
    bool connectedAtReport = true;
    // The fixture's own handler is kept and called from the new one, so the errors list still
    // fills up.
    const auto report = bridge->OnError;
    bridge->OnError = [&connectedAtReport, report](TCameraBridge *b, const TBridgeError &m, bool fatal) {
        connectedAtReport = b->Connected();
        report(b, m, fatal);
    };
    for (const auto &[elapsed, lost] : {std::pair{3000u, false}, {5000u, true}}) {
        errors.clear();
        frames = 0;
        server.ClearScript();
        // Both rounds start from the same reading, so the clock stands at 4000 in the first and
        // 6000 in the second when the failures are judged.
        clock->now = 1000;
        startStream(*this, *bridge, server);
        ASSERT_TRUE(WaitUntil([&] { return frames > 0; }));
        // The failing reply first: once one request has had it, no good frame is
        // still on its way that could land after the clock has moved on.
        server.SetReply("/frame", TFakeReply::Json("{}", 500));
        const int n = server.CountRequests("/frame");
        ASSERT_TRUE(WaitRequests("/frame", n + 1, 5000));
        clock->now = 1000 + elapsed;
        // The retries back off up to 800 ms each. The fifth failure is judged once
        // its request has had its reply: the sixth request comes after that.
        if (lost) {
            // No sixth request is awaited here: the loss ends the capture, so the fifth failure is
            // followed by the report and not by another request.
            ASSERT_TRUE(WaitRequests("/frame", n + 5, 15000));
            ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 5000));
        } else {
            ASSERT_TRUE(WaitRequests("/frame", n + 6, 15000));
            // The verdict falls at the fifth failure only. Moving the clock far past the limit
            // afterwards must not turn the sixth to ninth failures into a loss.
            clock->now += 10000; // later failures of the same run are not reported
            ASSERT_TRUE(WaitRequests("/frame", n + 9, 15000));
        }
        Spin(30);
        EXPECT_EQ(errors.size(), lost ? 1 : 0) << elapsed;
        EXPECT_EQ(bridge->Capturing(), !lost);
        if (lost) {
            EXPECT_TRUE(errors[0].startsWith("Video stream lost: "));
            // Connected has to be off before the handler is called, so that a handler asking for
            // the state does not see a live link.
            EXPECT_FALSE(connectedAtReport);
        }
        bridge->StopCapture();
    }
}

TEST(BridgeRules, HeartbeatAndBackoff)
{
    // The limit itself is still allowed: 10000 - 2000 = 8000 is not stale, 8001 is.
    EXPECT_FALSE(HeartbeatStale(10000, 2000));
    EXPECT_TRUE(HeartbeatStale(10001, 2000));
    // The beat lies 1000 ticks before the 32-bit counter wraps to 0, so unsigned subtraction gives
    // 1000 + 7000 = 8000. A signed or plain "later than" comparison would go wrong here.
    EXPECT_FALSE(HeartbeatStale(7000, 0xFFFFFFFFu - 999)); // across the wrap: 8000
    EXPECT_TRUE(HeartbeatStale(7001, 0xFFFFFFFFu - 999));
    // The wait doubles from 100 ms with each failure in a row and stays at 800 from the fourth on.
    // The count starts at 1.
    const int expected[] = {100, 200, 400, 800, 800, 800};
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(FrameBackoffMs(n), expected[n - 1]);
}

TEST_F(BridgeTest, WatchdogRestartsAThreadStuckMoreThan8000ms)
{
    // The command thread hangs in a request: its heartbeat stands still.
    server.SetReply("/cameras", TFakeReply::Faulty(Fault::Hang));
    bridge->SendMasterHello();
    bridge->GetCameras();
    // The thread is stuck only once its request has reached the server, so the clock must not be
    // moved before that.
    ASSERT_TRUE(WaitRequests("/cameras"));
    Spin(250); // the video thread's heartbeat keeps up with the clock, the command thread's not
    const std::uint32_t base = clock->now;
    // Exactly 8000 ms without a heartbeat is still tolerated; the restart is due one millisecond
    // later.
    clock->now = base + 8000;
    bridge->WatchdogTick();
    EXPECT_TRUE(logs.filter("CommandThread hung").isEmpty());
    clock->now = base + 8001;
    bridge->WatchdogTick();
    EXPECT_EQ(logs.filter(QString::fromUtf8("[Watchdog] CommandThread hung — restarting")).size(), 1);
    // The new thread serves the next commands.
    server.ClearScript();
    // The script had to be cleared first, or the fresh thread would hang in the same reply as the
    // old one.
    bridge->GetCameras();
    EXPECT_TRUE(WaitUntil([&] { return cameraEvents == 1; }));
}

TEST_F(BridgeTest, WatchdogPingReportsLossOnceAndNeverPilesUp)
{
    bridge->SendMasterHello();
    bridge->Connect();
    // The watchdog reports the change from connected to not connected, so without this wait there
    // would be no loss to report.
    ASSERT_TRUE(WaitUntil([&] { return bridge->Connected(); }));
    server.SetReply("/ping", TFakeReply::Json("{\"status\":\"down\"}"));
    bridge->WatchdogTick();
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{"Connection lost"});
    bridge->WatchdogTick(); // Connected was already off: no second report
    Spin(100);
    EXPECT_EQ(errors.size(), 1);

    // A slow server: ticks while a ping waits queue nothing more.
    server.SetReply("/ping", TFakeReply::Faulty(Fault::Slow, 400));
    const int before = server.CountRequests("/ping");
    for (int i = 0; i < 100; ++i)
        bridge->WatchdogTick();
    // The slow reply takes 400 ms. After 900 ms a second ping left over from the hundred ticks
    // would have reached the server and been counted.
    Spin(900);
    EXPECT_EQ(server.CountRequests("/ping") - before, 1);
}

TEST_F(BridgeTest, HungServerNeverStallsTheMainThread)
{
    // The hello hangs as well, so the command thread gets no further than its first request and
    // the queue behind it fills up.
    for (const char *path : {"/ping", "/cameras", "/resolutions", "/start", "/stop", "/master", "/frame"})
        server.SetReply(path, TFakeReply::Faulty(Fault::Hang));
    clock->cap = 0;
    QElapsedTimer t;
    t.start();
    bridge->SendMasterHello();
    for (int i = 0; i < 200; ++i) { // more than the queue holds
        bridge->Connect();
        bridge->GetCameras();
        bridge->StartCapture(0, 640, 480, 30, "");
        bridge->StopCapture();
        bridge->WatchdogTick();
    }
    // The bound covers all thousand calls together, so even one that waited for the server would
    // show.
    EXPECT_LT(t.elapsed(), 1000);
    // When the queue is full, the caller is not made to wait: a log line is written and the call
    // returns.
    EXPECT_FALSE(logs.filter("queue full").isEmpty());
    t.restart();
    bridge.reset(); // ends both threads in their requests
    EXPECT_LT(t.elapsed(), 1000);
}

TEST_F(BridgeTest, FailuresReachTheMainThreadAsFatalErrorsWithTheirCause)
{
    // The detail is compared as a prefix; where the table leaves it empty, the reported detail
    // must be empty too.
    const struct {
        const char *name;
        TFakeReply reply;
        TBridgeCause cause;
        const char *detail;
    } cases[] = {
        {"status 500", TFakeReply::Json("{}", 500), TBridgeCause::Status, "500 Internal Server Error"},
        {"cut off at once", TFakeReply::Faulty(Fault::Refuse), TBridgeCause::Closed, ""},
        {"closed mid-body",
         [] {
             TFakeReply r = TFakeReply::Json(R"({"cameras":[{"index":0,"name":"A","device":"d"}]})");
             r.fault = Fault::CloseMidBody;
             return r;
         }(),
         TBridgeCause::Closed, ""},
        {"huge declared",
         [] {
             TFakeReply r = TFakeReply::Faulty(Fault::DeclareHuge);
             // 10 << 30 is 10 GiB, which does not fit in 32 bits; the ll suffix makes the shift a
             // 64-bit one.
             r.declaredLength = 10ll << 30;
             return r;
         }(),
         TBridgeCause::BadReply, "Reply too large"},
        {"over 1 MiB", TFakeReply::Json("{\"cameras\":[],\"pad\":\"" + QByteArray(kMaxJsonBody, 'x') + "\"}"),
         TBridgeCause::BadReply, "Reply too large"},
        {"entry without index", TFakeReply::Json(R"({"cameras":[{"name":"A"}]})"), TBridgeCause::BadReply,
         "Camera entry without an integer \"index\""},
    };
    bridge->SendMasterHello();
    for (const auto &c : cases) {
        errors.clear();
        causes.clear();
        cameraEvents = 0;
        server.SetReply("/cameras", c.reply);
        bridge->GetCameras();
        ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); })) << c.name;
        EXPECT_EQ(cameraEvents, 0) << c.name;
        // An assertion that stops the test is needed here, because the checks below read
        // causes[0].
        ASSERT_EQ(causes.size(), 1) << c.name;
        EXPECT_EQ(causes[0].Cause, c.cause) << c.name << ": " << causes[0].Msg.toStdString();
        // The detail: the status line, or what made the reply unreadable.
        EXPECT_EQ(*c.detail ? causes[0].Detail.startsWith(c.detail) : causes[0].Detail.isEmpty(), true)
            << c.name << ": " << causes[0].Detail.toStdString();
        // A failed command is an error of its own and must not be taken for the loss of the video
        // stream.
        EXPECT_FALSE(causes[0].StreamLost);
    }
    // Nobody listening: the connection fails within the connect time-out.
    server.Stop();
    errors.clear();
    causes.clear();
    QElapsedTimer t;
    t.start();
    bridge->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(causes.value(0).Cause, TBridgeCause::Refused) << errors.value(0).toStdString();
}

TEST_F(BridgeTest, WhatAResetCutsOffIsNeverReported)
{
    // A request waiting for its reply, and a failure already on its way to the
    // main thread (the loop does not run until after the reset).
    server.SetReply("/cameras", TFakeReply::Faulty(Fault::Hang));
    server.SetReply("/ping", TFakeReply::Json("{}", 503));
    bridge->SendMasterHello();
    bridge->Connect();
    bridge->GetCameras();
    // The ping has failed once the list is asked for.
    QElapsedTimer t;
    t.start();
    // This polls with a plain sleep because WaitUntil would run the event loop and deliver the
    // ping's failure before the reset, which is just what the test has to avoid.
    while (server.CountRequests("/cameras") == 0 && t.elapsed() < 3000)
        QThread::msleep(1);
    ASSERT_EQ(server.CountRequests("/cameras"), 1);
    bridge->WatchdogTick(); // its ping waits behind the list
    bridge->Reset();
    // Now the loop runs for the first time since the reset. Anything the old threads had queued
    // for this thread would surface here.
    Spin(300);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    // The new threads report their own failures.
    server.SetReply("/ping", TFakeReply::Json("{}", 503));
    // The reset took the role away, so without a new hello the Connect() below would send nothing
    // and the wait would run out.
    bridge->SendMasterHello();
    bridge->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(causes.value(0).Cause, TBridgeCause::Status);
}

TEST_F(BridgeTest, RequestsPendingUntilTheyEndTheWatchdogsPingsNotCounted)
{
    EXPECT_FALSE(bridge->RequestsPending());
    server.SetReply("/master", TFakeReply::Faulty(Fault::Slow, 400));
    bridge->SendMasterHello();
    bridge->GetCameras();
    // The requests count from the moment of the call, before the server has answered anything.
    EXPECT_TRUE(bridge->RequestsPending());
    ASSERT_TRUE(WaitUntil([&] { return server.CountRequests("/master") == 1; }));
    EXPECT_TRUE(bridge->RequestsPending()); // the hello waits for its reply, the list behind it
    ASSERT_TRUE(WaitUntil([&] { return cameraEvents == 1; }));
    // The list event may be handled slightly before the request is counted as ended, so this one
    // is waited for and not checked at once.
    EXPECT_TRUE(WaitUntil([&] { return !bridge->RequestsPending(); }, 1000));
    // A failed request has ended too.
    server.SetReply("/cameras", TFakeReply::Json("{}", 500));
    bridge->GetCameras();
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_FALSE(bridge->RequestsPending());
    // The watchdog's ping, hanging on the server, is no request of the window's.
    server.SetReply("/ping", TFakeReply::Faulty(Fault::Hang));
    bridge->WatchdogTick();
    ASSERT_TRUE(WaitRequests("/ping"));
    EXPECT_FALSE(bridge->RequestsPending());
}

TEST_F(BridgeTest, GoodbyeToADeadServerWaitsItsTimeoutThenLogs)
{
    server.Stop();
    QElapsedTimer t;
    t.start();
    bridge->SendMasterGoodbyeSync(300);
    // A refused connection fails at once, but the wait lasts: no reply came.
    EXPECT_GE(t.elapsed(), 290);
    EXPECT_EQ(logs.filter("[Bridge] Goodbye timeout (300 ms), proceeding with cleanup").size(), 1);
}

TEST_F(BridgeTest, GoodbyeAnsweredEndsTheRoleWithoutTimeout)
{
    bridge->SendMasterHello();
    QElapsedTimer t;
    t.start();
    bridge->SendMasterGoodbyeSync(2000);
    // Far less than the 2000 ms allowed: the wait ends with the server's reply and not with the
    // time-out.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(bridge->MasterActive());
    EXPECT_TRUE(logs.filter("Goodbye timeout").isEmpty());
}

TEST_F(BridgeTest, ResetRenewsThreadsAndClearsTheRole)
{
    startStream(*this, *bridge, server);
    ASSERT_TRUE(WaitUntil([&] { return frames > 0; }));
    bridge->Reset();
    // These states are read without running the event loop, so Reset() has to clear them before it
    // returns.
    EXPECT_FALSE(bridge->MasterActive());
    EXPECT_FALSE(bridge->Capturing());
    EXPECT_FALSE(bridge->Connected());
    EXPECT_EQ(logs.filter("[Bridge] Reset").size(), 2);
    // The role went with the reset, so the list request needs a new hello before it.
    bridge->SendMasterHello();
    bridge->GetCameras();
    EXPECT_TRUE(WaitUntil([&] { return cameraEvents == 1; }));
}

TEST_F(BridgeTest, ActivePausesDeliveryWithoutARequest)
{
    startStream(*this, *bridge, server);
    ASSERT_TRUE(WaitUntil([&] { return frames > 0; }));
    const int requests = server.Requests().size();
    bridge->SetActive(false);
    // A frame already on its way may still land, so the count is taken only after a short pause.
    Spin(100);
    const int paused = frames;
    const int framesAsked = server.CountRequests("/frame");
    Spin(200);
    EXPECT_EQ(frames, paused);
    // One request may already have been under way when delivery was paused; more than that would
    // mean that polling went on.
    EXPECT_LE(server.CountRequests("/frame") - framesAsked, 1);
    EXPECT_GE(server.Requests().size(), requests);
    bridge->SetActive(true);
    EXPECT_TRUE(WaitUntil([&] { return frames > paused; }));
}

TEST_F(BridgeTest, FreedMidRequestOrWithAFramePending)
{
    // A frame waits in the slot and a hand-over is queued when the bridge goes.
    startStream(*this, *bridge, server);
    ASSERT_TRUE(WaitUntil([&] { return frames > 0; }));
    QThread::msleep(100); // frames arrive without the loop running
    bridge.reset();
    QCoreApplication::processEvents(); // the queued hand-over is gone with the bridge

    // Freed while a request hangs on the server.
    bridge = std::make_unique<TCameraBridge>(clock);
    // This bridge is new and knows nothing of the first one's settings, so it needs the fake
    // server's port before the hello.
    bridge->SetPort(server.Port());
    server.SetReply("/cameras", TFakeReply::Faulty(Fault::Hang));
    bridge->SendMasterHello();
    bridge->GetCameras();
    ASSERT_TRUE(WaitRequests("/cameras"));
    QElapsedTimer t;
    t.start();
    bridge.reset();
    // The server sends no reply, so ending this fast means that freeing the bridge breaks off the
    // request and does not wait for it.
    EXPECT_LT(t.elapsed(), 500);
}

TEST(BridgeRules, OversizedJpegFailsBeforeDecoding)
{
    // There is a limit for each side and one for the area. 8193 is too long either way, whereas
    // 8000x5001 fails on its 40,008,000 pixels although both sides are below 8193.
    const struct {
        int w, h;
        TFrameDecode result;
    } cases[] = {{640, 480, TFrameDecode::Ok},
                 {8193, 8, TFrameDecode::Fail},
                 {8, 8193, TFrameDecode::Fail},
                 {8000, 5001, TFrameDecode::Fail}};
    for (const auto &c : cases) {
        const QByteArray jpeg = fake::TFakeCamServer::MakeJpegFrame(c.w, c.h, 1, 10);
        QImage image;
        QString error;
        EXPECT_EQ(DecodeFrame(jpeg, &image, &error), c.result) << c.w << "x" << c.h;
        if (c.result == TFrameDecode::Ok) {
            EXPECT_EQ(image.size(), QSize(c.w, c.h));
            EXPECT_EQ(fake::TFakeCamServer::ReadFrameCounter(image), 1);
        } else {
            // The pictures are real JPEGs, so the text has to name the size as the reason and not
            // a decoding problem.
            EXPECT_TRUE(error.contains("too large")) << error.toStdString();
        }
    }
}

TEST(BridgeHttp, AbortEndsARequestWithin50ms)
{
    fake::TFakeCamServer server;
    ASSERT_TRUE(server.Start());
    server.SetReply("/frame", TFakeReply::Faulty(Fault::Hang));
    THttpGet http(500, 5000);
    QElapsedTimer t;
    std::atomic<qint64> abortedAt{0};
    // Get() blocks its caller, so the abort has to come from a second thread. It waits until the
    // server has seen the request, which makes sure that the abort hits one in flight.
    std::thread aborter([&] {
        while (server.CountRequests("/frame") == 0)
            QThread::msleep(1);
        abortedAt = t.elapsed();
        http.Abort();
    });
    // Starting the timer after the thread is in order: the aborter reads it only once the request
    // has arrived, and that request is sent further down.
    t.start();
    QByteArray body;
    QString error;
    EXPECT_FALSE(http.Get(BuildURL("127.0.0.1", server.Port(), "/frame"), 1 << 20, &body, &error));
    const qint64 ended = t.elapsed();
    // Joining here means that Abort() has returned before the same object is used for the next
    // request.
    aborter.join();
    EXPECT_LT(ended - abortedAt, 50);
    EXPECT_EQ(error, "Request aborted");
    // The next request is not hit by the old abort.
    server.ClearScript();
    EXPECT_TRUE(http.Get(BuildURL("127.0.0.1", server.Port(), "/ping"), 1 << 20, &body, &error));
    EXPECT_EQ(body, "{\"status\":\"ok\"}");
}

TEST(BridgeHttp, EachFailureSaysWhatEndedIt)
{
    fake::TFakeCamServer server;
    ASSERT_TRUE(server.Start());
    // The port is kept because the last request goes to the same place after the server has
    // stopped.
    const quint16 port = server.Port();
    const struct {
        const char *path;
        TFakeReply reply;
        THttpFailure failure;
    } cases[] = {
        {"/hang", TFakeReply::Faulty(Fault::Hang), THttpFailure::NoReply},
        {"/busy", TFakeReply::Json("{}", 503), THttpFailure::Status},
        {"/cut", TFakeReply::Faulty(Fault::Refuse), THttpFailure::Closed},
        {"/half", TFakeReply::Faulty(Fault::CloseMidBody), THttpFailure::Closed},
        {"/ok", TFakeReply::Json("{}"), THttpFailure::None},
    };
    // The hanging case ends only by running out of time, so a much smaller limit than in the abort
    // test keeps it brief.
    THttpGet http(500, 200);
    for (const auto &c : cases) {
        server.SetReply(c.path, c.reply);
        QByteArray body;
        QString error;
        // The starting value is one that no case expects, so Get() has to write the result on
        // success as well.
        THttpFailure failure = THttpFailure::Other;
        // One object serves all the cases, and the good reply comes last, so it also shows that
        // four failures leave nothing behind.
        EXPECT_EQ(http.Get(BuildURL("127.0.0.1", port, c.path), 1 << 20, &body, &error, &failure),
                  c.failure == THttpFailure::None)
            << c.path;
        EXPECT_EQ(failure, c.failure) << c.path << ": " << error.toStdString();
    }
    server.Stop();
    QByteArray body;
    QString error;
    THttpFailure failure = THttpFailure::None;
    EXPECT_FALSE(http.Get(BuildURL("127.0.0.1", port, "/ping"), 1 << 20, &body, &error, &failure));
    EXPECT_EQ(failure, THttpFailure::Refused) << error.toStdString();
}
