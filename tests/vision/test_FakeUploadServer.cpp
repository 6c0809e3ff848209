// The fake upload server as scripts/run starts it for a user: the page for
// sending a pack by hand, and which posts leave their files in the save folder.
#include "FakeUploadServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using zrm::fake::TFakeUploadServer;
using zrm::fake::TUploadReply;

namespace
{

// Sends one request and reads the reply until the server closes (at most 5 s).
QByteArray Exchange(quint16 port, const QByteArray &request)
{
    // Returns nothing if no connection comes about, so a caller's startsWith() then fails instead
    // of the test hanging.
    QTcpSocket s;
    s.connectToHost("127.0.0.1", port);
    if (!s.waitForConnected(5000))
        return {};
    s.write(request);
    s.waitForBytesWritten(5000);
    QByteArray reply;
    const QDeadlineTimer deadline(5000);
    // The server's closing of the connection marks the end of the reply. A server that kept it
    // open would cost the full 5 seconds.
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        s.waitForReadyRead(int(deadline.remainingTime()));
        reply += s.readAll();
    }
    // Bytes that came in together with the close are still in the buffer after the loop.
    return reply + s.readAll();
}

// A post of the form's three fields, as a browser or the program sends it.
QByteArray Post(const QByteArray &target, const QByteArray &fileName, const QByteArray &originalName,
                const QByteArray &bytes)
{
    const QByteArray b = "----b0undary";
    // Each part opens with "--" and the boundary, and the closing one has "--" after it as well.
    // The original name goes as base64, so an empty one gives an empty field and not a missing
    // one.
    const QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                            fileName + "\"\r\nContent-Type: application/zip\r\n\r\n" + bytes + "\r\n--" + b +
                            "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\nnick\r\n--" + b +
                            "\r\nContent-Disposition: form-data; name=\"original_name_base64\"\r\n\r\n" +
                            originalName.toBase64() + "\r\n--" + b + "--\r\n";
    // The length is taken from the finished body, so the server can tell when the post is
    // complete.
    return "POST " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST(FakeUploadServer, ServesAPageWhoseFormPostsAPackAsTheProgramDoes)
{
    TFakeUploadServer server;
    ASSERT_TRUE(server.Start());
    const QByteArray page = Exchange(server.Port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200 ")) << page.left(200).toStdString();
    EXPECT_TRUE(page.contains("Content-Type: text/html; charset=UTF-8"));
    EXPECT_TRUE(
        page.contains("<form method=\"post\" action=\"/uploadds.php\" enctype=\"multipart/form-data\">"));
    // The program's three fields, in its order.
    const qsizetype file = page.indexOf("name=\"file\""), user = page.indexOf("name=\"user\""),
                    original = page.indexOf("name=\"original_name_base64\"");
    // indexOf gives -1 for a field that is not there, so the three comparisons check that each
    // field exists as well as their order.
    EXPECT_GT(file, 0);
    EXPECT_GT(user, file);
    EXPECT_GT(original, user);
    EXPECT_TRUE(Exchange(server.Port(), "GET /x.php HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404 "));
}

TEST(FakeUploadServer, KeepsOnlyThePacksItAnswersAsDelivered)
{
    struct Case {
        const char *name;
        QByteArray target;
        TUploadReply reply;
        QByteArray fileName, originalName; // the original empty: the browser's form without its script
        const char *saved;                 // nullptr: nothing
    };
    const std::vector<Case> cases = {
        {"as the program posts", "/uploadds.php", TUploadReply(), "up_1_0.tmp", "nick_1_part1.zip",
         "nick_1_part1.zip"},
        {"as a browser posts", "/uploadds.php", TUploadReply(), "nick_2_part1.zip", "", "nick_2_part1.zip"},
        {"refused", "/uploadds.php", TUploadReply::Body("ERROR: full"), "a.zip", "", nullptr},
        {"error status", "/uploadds.php", TUploadReply::Body("OK: saved", 500), "b.zip", "", nullptr},
        {"reply cut off", "/uploadds.php", TUploadReply::Faulty(TUploadReply::Fault::CloseMidBody), "c.zip",
         "", nullptr},
        {"never answered", "/uploadds.php", TUploadReply::Faulty(TUploadReply::Fault::Hang), "d.zip", "",
         nullptr},
        {"elsewhere", "/other.php", TUploadReply(), "e.zip", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new server for each case, so the file list and the request count
        // belong to this post alone.
        QTemporaryDir saved;
        ASSERT_TRUE(saved.isValid());
        TFakeUploadServer server;
        server.SetSaveFolder(saved.path());
        server.SetReply(c.reply);
        ASSERT_TRUE(server.Start());
        // The socket is used directly because Exchange() waits for the server to close, and in the
        // "never answered" case that would take its whole 5 seconds.
        QTcpSocket s;
        s.connectToHost("127.0.0.1", server.Port());
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(Post(c.target, c.fileName, c.originalName, "PK\x03\x04 pack bytes"));
        ASSERT_TRUE(s.waitForBytesWritten(5000));
        // A request is recorded once its files are written.
        const QDeadlineTimer deadline(5000);
        // Waiting for the record makes the folder listing reliable, also where nothing is
        // expected: without it an empty folder could just mean that the server was not done yet.
        // The sleep runs no event loop, so the server has to work in a thread of its own.
        while (server.RequestCount() == 0 && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_EQ(server.RequestCount(), 1);
        const QStringList files = QDir(saved.path()).entryList(QDir::Files);
        if (c.saved) {
            // The whole list is compared, so a leftover under the temporary name would fail the
            // case too.
            EXPECT_EQ(files, QStringList{c.saved});
            QFile f(saved.filePath(c.saved));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("PK\x03\x04 pack bytes"));
        } else {
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
        }
    }
}

} // namespace
