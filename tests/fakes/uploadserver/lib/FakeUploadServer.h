#pragma once
// A fake data-set upload server for tests and for trying the upload by hand: a
// loopback HTTP peer (QTcpServer on a plain thread of its own) that reads each
// request whole (Content-Length bodies), parses a multipart/form-data body into
// its parts (headers, name, file name, bytes), records the request and replies
// as scripted: a body with a status, or a fault (no reply at all, a stop in
// reading the body, the reply's body cut off by closing the connection).
// GET / answers with a page whose form posts a pack as the program does; any
// other request than these two gets 404.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>

namespace zrm::fake
{

class TLoopbackServerThread;

using THeaderList = QList<QPair<QByteArray, QByteArray>>;

struct TUploadPart {
    THeaderList headers; // in the order sent, names as sent
    QByteArray name;     // of Content-Disposition
    QByteArray fileName; // of Content-Disposition; empty when there is none
    QByteArray body;
    QByteArray Header(const QByteArray &name) const; // letter case ignored; empty when absent
    bool HasHeader(const QByteArray &name) const;
};

struct TUploadRequest {
    QByteArray method, target;
    THeaderList headers;
    QByteArray boundary; // of the Content-Type header
    QList<TUploadPart> parts;
    qint64 bodyBytes = 0;  // received
    bool complete = false; // the whole body came
    QByteArray parseError; // why the body did not parse as multipart
    QByteArray Header(const QByteArray &name) const;
    const TUploadPart *Part(const QByteArray &name) const;
};

struct TUploadReply {
    enum class Fault {
        None,
        Hang,         // the request is read, nothing is ever sent
        StallReading, // after the request's headers nothing more is read
        CloseMidBody, // headers and half the body, then the connection closes
    };
    int status = 200;
    QByteArray body = "OK: saved";
    Fault fault = Fault::None;

    static TUploadReply Body(const QByteArray &body, int status = 200);
    static TUploadReply Faulty(Fault fault);
};

// Parses a multipart body; false with a reason on a malformed one.
bool ParseMultipart(const QByteArray &body, const QByteArray &boundary, QList<TUploadPart> *parts,
                    QByteArray *error);

class TFakeUploadServer
{
public:
    TFakeUploadServer();
    ~TFakeUploadServer();

    // Listens on 127.0.0.1:port (0: a free port); false when the port is taken.
    bool Start(quint16 port = 0);
    void Stop();
    quint16 Port() const;
    // Appends one JSON line per request to this file.
    void SetLogFile(const QString &path);
    // Writes each file part of a post answered as delivered (a whole reply with a
    // 2xx status whose body holds "OK:") into this folder, under the name that
    // original_name_base64 gives (else the part's file name), made bare.
    void SetSaveFolder(const QString &path);

    // The reply for requests the script does not cover.
    void SetReply(const TUploadReply &reply);
    // Replies for the next requests, one each, in order.
    void Script(const QList<TUploadReply> &replies);

    // Every request so far, in order.
    QList<TUploadRequest> Requests() const;
    int RequestCount() const;
    void ClearRequests();

    struct TState;

private:
    std::shared_ptr<TState> m_state;
    std::unique_ptr<TLoopbackServerThread> m_server;
};

} // namespace zrm::fake
