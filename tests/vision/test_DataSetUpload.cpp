// The upload of data-set packs against the fake upload server on 127.0.0.1: the
// form as posted, what each reply does to the pack and the run, the failures
// with their log lines, the time-outs and the upload copy.
#include "DataSetUpload.h"
#include "FakeUploadServer.h"
#include "UImageDataSet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>

using namespace zrm;
using fake::TFakeUploadServer;
using fake::TUploadReply;

namespace
{

// The fixture joins a local server, an uploader and two recorders: lines collects every Log text,
// progress every percentage. A test writes packs, may script the replies, calls run() and then
// compares the log, the files left and the requests received.
class DataSetUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start());
        // The port is known only once the server has started, so the options are filled in after
        // Start().
        options.host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
        options.manualPage = "http://127.0.0.1/manual";
        // Both limits stay well below the 8 seconds run() waits, so a post that stalls ends by its
        // own time-out and not by the test's.
        options.connectTimeoutMs = 2000;
        options.idleTimeoutMs = 2000;
        QObject::connect(&uploader, &TDataSetUploader::Log, [this](const QString &l) { lines << l; });
        QObject::connect(&uploader, &TDataSetUploader::Progress,
                         [this](int percent) { progress << percent; });
    }
    QString path(const QString &name) const { return dir.path() + "/" + name; }
    // The pattern steps by 131, which is odd, so all 256 byte values come up before it repeats and
    // lost or shifted bytes are noticed. The name's length sets the start: with 30 characters the
    // bytes begin 30, 161.
    QByteArray pack(const QString &name, qsizetype size = 3000)
    {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + name.size()) & 0xFF);
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return bytes;
    }
    // Runs the upload of these packs to its end; the error of Finished.
    QString run(const QStringList &names)
    {
        QStringList packs;
        for (const QString &n : names)
            packs << path(n);
        // The spy has to exist before Start(), or a Finished sent early would be missed and the
        // wait would run out.
        QSignalSpy finished(&uploader, &TDataSetUploader::Finished);
        EXPECT_TRUE(uploader.Start(dir.path(), QString::fromUtf8("ник_1"), packs, options));
        EXPECT_TRUE(uploader.Running());
        // No event loop has run since the first Start(), so that run is still open and this call
        // has to be refused.
        EXPECT_FALSE(uploader.Start(dir.path(), "other", packs, options)); // one run at a time
        EXPECT_TRUE(finished.wait(8000));
        EXPECT_FALSE(uploader.Running());
        return finished.isEmpty() ? QStringLiteral("not finished") : finished.first().first().toString();
    }
    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }
    QStringList copies() const { return QDir(dir.path()).entryList({"up_*"}, QDir::Files); }
    // The four lines a failed post leaves after its "SendingFile" line. Tests that cannot know the
    // system's message check the first by its beginning and compare the rest through mid(1).
    QStringList failureLines(int part, const QString &message) const
    {
        return {QStringLiteral("PartError%1): %2").arg(part).arg(message), "BlockedByFirewall",
                "FilesHere " + QDir::toNativeSeparators(dir.path()), "SiteURL http://127.0.0.1/manual"};
    }

    QTemporaryDir dir;
    TFakeUploadServer server;
    TUploadOptions options;
    // The translator gives back the key itself, so the tests compare keys and not the wording of a
    // language. Only the time-out has a pattern, to show the milliseconds that are filled in:
    // "timeout 300".
    TDataSetUploader uploader{[](const char *key) {
        const QString k = QString::fromLatin1(key);
        return k == "UploadTimeout" ? QStringLiteral("timeout %d") : k;
    }};
    QStringList lines;
    QList<int> progress;
};

// One delivered pack, checked from the request line down to the bytes of each part. The pack is
// posted from a temporary copy whose name says nothing about the pack, so the real name travels in
// a field of its own, as base64.
TEST_F(DataSetUploadTest, FormPartsHeadersAndBytes)
{
    const QString name = "nick_20240131_142530_part1.zip";
    const QByteArray bytes = pack(name, 200000);
    EXPECT_EQ(run({name}), "");
    ASSERT_EQ(server.RequestCount(), 1);
    const fake::TUploadRequest req = server.Requests().first();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/uploadds.php");
    EXPECT_EQ(req.Header("Accept"), kUploadAccept);
    EXPECT_TRUE(req.Header("Authorization").isEmpty());
    EXPECT_TRUE(req.Header("Content-Type").startsWith("multipart/form-data"))
        << req.Header("Content-Type").constData();
    // Both have to hold before the parts are indexed below.
    ASSERT_TRUE(req.complete);
    ASSERT_TRUE(req.parseError.isEmpty()) << req.parseError.constData();

    ASSERT_EQ(req.parts.size(), 3);
    EXPECT_EQ(req.parts[0].name, "file");
    EXPECT_EQ(req.parts[1].name, "user");
    EXPECT_EQ(req.parts[2].name, "original_name_base64");

    const fake::TUploadPart &file = req.parts[0];
    EXPECT_EQ(file.Header("Content-Type"), "application/zip");
    EXPECT_EQ(file.Header("Content-Transfer-Encoding"), "binary");
    // The copy's name is the time as six digits, then the pack's index in the list, here 0.
    EXPECT_TRUE(QRegularExpression("^up_\\d{6}_0\\.tmp$").match(QString::fromUtf8(file.fileName)).hasMatch())
        << file.fileName.constData();
    // A plain comparison, because EXPECT_EQ would print both 200000-byte arrays on a failure.
    EXPECT_TRUE(file.body == bytes);

    EXPECT_EQ(req.parts[1].Header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_FALSE(req.parts[1].HasHeader("Content-Transfer-Encoding"));
    EXPECT_EQ(req.parts[1].body, QString::fromUtf8("ник_1").toUtf8());
    EXPECT_EQ(req.parts[2].Header("Content-Type"), "text/plain");
    EXPECT_FALSE(req.parts[2].HasHeader("Content-Transfer-Encoding"));
    EXPECT_EQ(req.parts[2].body, "bmlja18yMDI0MDEzMV8xNDI1MzBfcGFydDEuemlw");
    EXPECT_EQ(QByteArray::fromBase64(req.parts[2].body), name.toUtf8());

    EXPECT_EQ(lines, (QStringList{"SendingFile: " + name + "...", "Delivered: " + name}));
    // Once delivered, the pack is deleted along with its copy.
    EXPECT_FALSE(exists(name));
    EXPECT_TRUE(copies().isEmpty());

    // The progress follows the form's bytes up to the whole run.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 100);
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);
}

// The share done is (index + sent / total) / count in percent: half of the first of three packs is
// 16.7, so 17. A pack whose bytes are all sent stops one below the value its reply will bring,
// hence 32 and not 33.
TEST(DataSetUploadProgress, ThePacksBeforeAndTheRunningPostsShare)
{
    const struct {
        int index, count;
        qint64 sent, total;
        int percent;
    } cases[] = {
        // The first pack's share; the last one's whole only with its reply.
        {0, 3, 0, 1000, 0},
        {0, 3, 500, 1000, 17},
        {0, 3, 1000, 1000, 32},
        {2, 3, 1000, 1000, 99},
        // After each pack.
        {1, 3, 0, 0, 33},
        {2, 3, 0, 0, 67},
        {3, 3, 0, 0, 100},
        // A half to the even.
        {2, 3, 500, 1000, 83},
        {1, 8, 0, 0, 12},
        // Bytes beyond the form.
        {0, 1, 2000, 1000, 99},
        {0, 1, -5, 1000, 0},
        {0, 0, 0, 0, 0},
        {5, 3, 0, 0, 100},
        // Shares below 1 %: never back.
        {1, 300, 1000, 1000, 0},
        {150, 300, 1000, 1000, 50},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UploadProgressPercent(c.index, c.count, c.sent, c.total), c.percent)
            << c.index << "/" << c.count << " " << c.sent << "/" << c.total;
}

// A whole run, pack by pack: the bar never goes back, and it is full only once
// the last pack's reply has come, at any number of packs (the packs done round
// up to 100 from 200 packs on).
TEST(DataSetUploadProgress, FullOnlyAfterTheLastReply)
{
    // The counts lie around the point where rounding alone would reach 100 too early. With 199
    // packs the last but one gives 99.497, so 99. With 200 it is 99.5, which goes to the even 100,
    // and with 201 it is 99.502, also 100.
    for (int count : {1, 2, 3, 199, 200, 201, 1000}) {
        SCOPED_TRACE(count);
        int last = 0;
        for (int i = 0; i < count; ++i) {
            for (qint64 sent : {0, 500, 1000}) {
                const int p = UploadProgressPercent(i, count, sent, 1000);
                ASSERT_GE(p, last) << i << " " << sent;
                ASSERT_LT(p, 100) << "pack " << i << " still posting, " << sent << " bytes";
                last = p;
            }
            // Index i + 1 with no bytes is the state just after the reply to pack i.
            const int replied = UploadProgressPercent(i + 1, count, 0, 0);
            ASSERT_GE(replied, last) << i;
            if (i + 1 < count) {
                ASSERT_LT(replied, 100) << "after the reply of pack " << i;
            }
            last = replied;
        }
        EXPECT_EQ(last, 100);
    }
}

// The replies are handed out in order, one per post. "OK:" counts wherever it stands in the reply,
// even inside markup, but only in capitals. A refused pack stays on disk and the run goes on,
// unlike after a failed post.
TEST_F(DataSetUploadTest, RepliesDecideEachPack)
{
    const QStringList names = {"a_20240131_142530_part1.zip", "a_20240131_142530_part2.zip",
                               "a_20240131_142530_part3.zip"};
    for (const QString &n : names)
        pack(n);
    // A lower-case "ok:" is a refusal; a refusal goes on to the next pack.
    server.Script({TUploadReply::Body("ok: saved"), TUploadReply::Body("Quota\r\nexceeded\x1b"),
                   TUploadReply::Body("<p>OK: saved</p>")});
    EXPECT_EQ(run(names), "");
    EXPECT_EQ(server.RequestCount(), 3);
    EXPECT_TRUE(exists(names[0]));
    EXPECT_TRUE(exists(names[1]));
    EXPECT_FALSE(exists(names[2]));
    const QStringList refused = {"ServerError: ok: saved", "TryManually: http://127.0.0.1/manual",
                                 "FilesInFolder " + QDir::toNativeSeparators(dir.path())};
    EXPECT_EQ(lines.mid(1, 3), refused);
    EXPECT_EQ(lines[5], "ServerError: Quota exceeded"); // one line, no control characters
    EXPECT_EQ(lines.last(), "Delivered: " + names[2]);
    EXPECT_TRUE(copies().isEmpty());
    // The bar goes over the whole run: never back, a third after each pack.
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]) << i;
    // One, two and three thirds, rounded. A refused pack moves the bar on like a delivered one.
    for (int done : {33, 67, 100})
        EXPECT_TRUE(progress.contains(done)) << done;

    // A refused pack goes again next time.
    lines.clear();
    // The scripted replies are used up, so the server answers with its default one, which counts
    // as a delivery.
    EXPECT_EQ(run({names[0]}), "");
    EXPECT_FALSE(exists(names[0]));
}

// Two zips fail the name filter and are logged as skipped. The third has a good name but no file,
// and it is passed over without a line or a request.
TEST_F(DataSetUploadTest, ForeignAndNicklessZipsAreSkipped)
{
    pack("notes.zip");
    pack("_20240131_142530_part1.zip");
    pack("n_20240131_142530_part1.zip");
    EXPECT_EQ(run({"notes.zip", "_20240131_142530_part1.zip", "missing_20240131_142530_part1.zip",
                   "n_20240131_142530_part1.zip"}),
              "");
    // This text is compared as it stands and not as a key, since it does not come from the
    // translator.
    const QString prefix = QString::fromUtf8("Пропущен (не из ZRM): ");
    EXPECT_EQ(lines, (QStringList{prefix + "notes.zip", prefix + "_20240131_142530_part1.zip",
                                  "SendingFile: n_20240131_142530_part1.zip...",
                                  "Delivered: n_20240131_142530_part1.zip"}));
    EXPECT_EQ(server.RequestCount(), 1);
    EXPECT_TRUE(exists("notes.zip"));
    // The pack's position counts the skipped ones: the copy was up_..._3.tmp.
    EXPECT_TRUE(server.Requests().first().parts.first().fileName.endsWith("_3.tmp"));
}

TEST_F(DataSetUploadTest, UnreachableServerStopsWithFourLines)
{
    const QStringList names = {"a_20240131_142530_part1.zip", "a_20240131_142530_part2.zip"};
    for (const QString &n : names)
        pack(n);
    // The options still hold the port from SetUp, so the connection now fails.
    server.Stop(); // nothing listens on the port any more
    // The second pack is not tried: there is one "SendingFile" line, followed by the four failure
    // lines.
    EXPECT_EQ(run(names), "");
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "SendingFile: " + names[0] + "...");
    EXPECT_TRUE(lines[1].startsWith("PartError1): ")) << lines[1].toStdString();
    // Only the presence of a message is checked, as its wording can depend on the system.
    EXPECT_GT(lines[1].size(), QString("PartError1): ").size());
    EXPECT_EQ(lines.mid(2), failureLines(1, "").mid(1));
    EXPECT_TRUE(exists(names[0]));
    EXPECT_TRUE(exists(names[1]));
    EXPECT_TRUE(copies().isEmpty());
}

// The four ways a post can fail after the connection is made. Each ends the run at the first pack,
// keeps both packs and removes the copy. The error status comes with a body starting "OK:", so the
// status has to win over the text.
TEST_F(DataSetUploadTest, FailedPostsEndTheRun)
{
    struct Case {
        const char *what;
        TUploadReply reply;
        qsizetype packSize;
        const char *message; // nullptr: any system message
    } cases[] = {
        {"error status", TUploadReply::Body("OK: but failing", 500), 3000, nullptr},
        {"reply cut off", TUploadReply::Faulty(TUploadReply::Fault::CloseMidBody), 3000, nullptr},
        {"no reply", TUploadReply::Faulty(TUploadReply::Fault::Hang), 3000, "timeout 300"},
        {"body not read", TUploadReply::Faulty(TUploadReply::Fault::StallReading), 8 << 20, "timeout 300"},
    };
    // Short enough that the two stalled cases end well within the 3 seconds checked below.
    options.idleTimeoutMs = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        const QStringList names = {"a_20240131_142530_part1.zip", "a_20240131_142530_part2.zip"};
        // For "body not read" this is 8 MiB: a small pack could fit into the socket buffers, and
        // the upload would then look sent although the server reads nothing.
        pack(names[0], c.packSize);
        pack(names[1]);
        // The server is shared by all rounds, so its list has to be emptied for the count at the
        // end to be this round's.
        server.ClearRequests();
        server.Script({c.reply});
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(run(names), "");
        EXPECT_LT(clock.elapsed(), 3000);
        ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
        if (c.message)
            EXPECT_EQ(lines[1], failureLines(1, c.message)[0]);
        else
            EXPECT_TRUE(lines[1].startsWith("PartError1): ")) << lines[1].toStdString();
        EXPECT_EQ(lines.mid(2), failureLines(1, "").mid(1));
        EXPECT_TRUE(exists(names[0]));
        EXPECT_TRUE(exists(names[1]));
        EXPECT_LE(server.RequestCount(), 1); // the second pack was not tried
        EXPECT_TRUE(copies().isEmpty());
    }
}

// The cause of a failed post by its own words (the translation table's, here
// patterns that show the arguments), with the status code and the address;
// never Qt's English error string or the server's reason phrase.
TEST_F(DataSetUploadTest, AFailedPostIsToldByItsCause)
{
    // A second uploader with its own translator, since the fixture's gives back bare keys and
    // would not show the arguments. It logs into the same lines, and keys not in the table still
    // come back as they are.
    TDataSetUploader worded{[](const char *key) {
        static const QHash<QString, QString> table = {
            {"Upload_err_status", "status %s %d"},    {"Upload_err_refused", "refused %s"},
            {"Upload_err_host_not_found", "host %s"}, {"Upload_err_closed", "closed %s"},
            {"Upload_err_network", "network %s %d"},
        };
        return table.value(QString::fromLatin1(key), QString::fromLatin1(key));
    }};
    QObject::connect(&worded, &TDataSetUploader::Log, [this](const QString &l) { lines << l; });
    const QString name = "a_20240131_142530_part1.zip";
    const QString url = QStringLiteral("http://127.0.0.1:%1/uploadds.php").arg(server.Port());
    quint16 freePort = 0;
    {
        // The system hands out a free port here. The inner block ends the server's life, so
        // connecting to that port is refused afterwards.
        TFakeUploadServer other; // a port nobody listens on once it stops
        ASSERT_TRUE(other.Start());
        freePort = other.Port();
    }
    // The expected texts hold the whole address, apart from "host not found", which names the host
    // without its port. The names under .invalid are reserved and never resolve, so that case does
    // not depend on the network.
    const struct {
        const char *what;
        std::optional<TUploadReply> reply; // none: the host decides
        QString host;
        QString message;
    } cases[] = {
        {"error status", TUploadReply::Body("Internal Server Error", 500), {}, "status " + url + " 500"},
        {"not found", TUploadReply::Body("gone", 404), {}, "status " + url + " 404"},
        {"closed mid-reply", TUploadReply::Faulty(TUploadReply::Fault::CloseMidBody), {}, "closed " + url},
        {"refused", std::nullopt, QStringLiteral("127.0.0.1:%1").arg(freePort),
         QStringLiteral("refused http://127.0.0.1:%1/uploadds.php").arg(freePort)},
        {"host not found", std::nullopt, "zrm-upload.invalid:7789", "host zrm-upload.invalid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        pack(name);
        // A copy, so that a host set for one case does not reach the next one.
        TUploadOptions o = options;
        if (!c.host.isEmpty())
            o.host = c.host;
        if (c.reply)
            server.Script({*c.reply});
        QSignalSpy finished(&worded, &TDataSetUploader::Finished);
        ASSERT_TRUE(worded.Start(dir.path(), "n", {path(name)}, o));
        ASSERT_TRUE(finished.wait(8000));
        ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[1], "PartError1): " + c.message);
        EXPECT_TRUE(exists(name));
    }
}

// An address that cannot be built takes the same way as a failed post: the "SendingFile" line,
// then the four failure lines with the reason in the first.
TEST_F(DataSetUploadTest, BadHostIsAFailedPost)
{
    pack("a_20240131_142530_part1.zip");
    options.host = "user:pw@127.0.0.1";
    EXPECT_EQ(run({"a_20240131_142530_part1.zip"}), "");
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], "PartError1): UploadHostInvalid");
    EXPECT_TRUE(copies().isEmpty());
}

// The "OK:" comes right after the last byte that is read, so it is not seen and the reply counts
// as a refusal. The four lines are "SendingFile" and the three of a refusal.
TEST_F(DataSetUploadTest, LongReplyIsReadUpTo64KiB)
{
    pack("a_20240131_142530_part1.zip");
    server.SetReply(TUploadReply::Body(QByteArray(kMaxReplyBytes, 'x') + "OK: late"));
    EXPECT_EQ(run({"a_20240131_142530_part1.zip"}), "");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].size(), QString("ServerError: ").size() + kMaxReplyBytes);
    EXPECT_TRUE(exists("a_20240131_142530_part1.zip"));
}

// Here Finished does carry an error, because the run fails on the local disk before anything is
// posted.
TEST_F(DataSetUploadTest, CopyThatCannotBeMadeEndsTheRun)
{
    pack("a_20240131_142530_part1.zip");
    // A folder where the copy would go cannot be replaced by it.
    for (int i = 0; i < 2; ++i) // the copy's name has the time in seconds: both seconds of the post
        QDir().mkpath(
            path(QStringLiteral("up_%1_0.tmp/x").arg(QTime::currentTime().addSecs(i).toString("HHmmss"))));
    const QString error = run({"a_20240131_142530_part1.zip"});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(server.RequestCount(), 0);
    EXPECT_TRUE(exists("a_20240131_142530_part1.zip"));
}

} // namespace
