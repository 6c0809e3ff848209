#pragma once
// The upload of the data-set packs to the upload server: one multipart/form-data
// POST per pack to http://<host>/uploadds.php, one after the other, on the thread
// that owns the uploader (it needs an event loop, it never blocks).
//
// The form's parts, in order: "file" (the bytes of an upload copy
// up_HHmmss_i.tmp of the pack, streamed from disk; application/zip, transfer
// encoding binary, the copy's name as file name), "user" (the nick, text/plain
// with charset UTF-8) and "original_name_base64" (the pack's file name, its UTF-8
// bytes in standard Base64; text/plain). No credentials are sent.
//
// A reply whose body holds "OK:" delivers the pack, which is deleted; any other
// body is a refusal that keeps the pack and goes on with the next; no connection,
// a time-out, an error status or a broken reply is a failed post, which keeps the
// pack and ends the run. The copy is deleted after every outcome. Reply bodies are
// read up to kMaxReplyBytes.
#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;

namespace zrm
{

// The path on the upload host.
inline constexpr const char *kUploadPath = "/uploadds.php";
inline constexpr const char *kUploadAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr qint64 kMaxReplyBytes = 64 * 1024;

// http://host[:port]/uploadds.php from the setting's host[:port]; nullopt when it
// is no plain host with an optional port (a path, a user, a scheme...).
std::optional<QUrl> DataSetUploadUrl(const QString &host);
// A reply body as one log line: UTF-8, line breaks and tabs as blanks, other
// control characters dropped.
QString ReplyLogText(const QByteArray &body);
// The run's progress in percent, over all its packs: those before index are done
// (Round(index / count x 100) once a pack is over, at most 99 before the last),
// the running post's bytes fill its own share short of its end, which only the
// pack's reply reaches (so 100 only after the last reply, however many packs).
// 0 for an empty run.
int UploadProgressPercent(int index, int count, qint64 sent, qint64 total);

struct TUploadOptions {
    QString host;                // Ds_UploadHost
    QString manualPage;          // Ds_ManualUploadPage, shown for sending by hand
    int connectTimeoutMs = 5000; // until the first bytes of the form are sent
    int idleTimeoutMs = 60000;   // then without upload progress or reply data
};

class TDataSetUploader : public QObject
{
    Q_OBJECT
public:
    // text: a message of the translation table by key.
    explicit TDataSetUploader(std::function<QString(const char *key)> text, QObject *parent = nullptr);
    ~TDataSetUploader() override;

    // Posts the packs (full paths, in this order) of the folder; false, and nothing
    // started, while a run is going.
    bool Start(const QString &folder, const QString &nick, const QStringList &packs,
               const TUploadOptions &options);
    bool Running() const { return m_running; }

signals:
    void Log(const QString &line);
    // The run's progress, 0 to 100 (UploadProgressPercent): within a pack's share
    // by its form's bytes, and the pack's whole share once its reply has come.
    void Progress(int percent);
    // The run is over. error: a failure outside the posts (an upload copy that
    // could not be made); empty otherwise.
    void Finished(const QString &error);

private:
    void next();
    void waitUnlocked();
    void post();
    void replyFinished();
    // What ended a failed post (a network error, or the error status httpStatus
    // when one came), in the interface's language.
    QString failureText(QNetworkReply::NetworkError error, int httpStatus) const;
    void failPost(const QString &message);
    void endPack();
    void finish(const QString &error);
    QString text(const char *key) const { return m_text(key); }

    std::function<QString(const char *)> m_text;
    QNetworkAccessManager *m_net = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile *m_copyFile = nullptr;
    QTimer m_connectTimer;
    QTimer m_unlockTimer;
    QByteArray m_body;
    bool m_running = false;
    bool m_timedOut = false;
    bool m_capped = false;
    bool m_sending = false;
    QString m_folder, m_nick;
    QStringList m_packs;
    TUploadOptions m_options;
    int m_index = -1;
    QString m_copyPath;
    QDateTime m_unlockSince;
};

} // namespace zrm
