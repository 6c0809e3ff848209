/*
 * Sends a list of packs one by one, as a chain of events rather than a loop. Start queues next,
 * which picks a pack by its name; waitUnlocked polls until the pack is free; post copies it and
 * sends the copy; replyFinished judges the reply and calls next again. m_index names the current
 * pack through all these steps, while m_reply, m_copyFile and m_copyPath belong to that pack until
 * endPack clears them. A run that Start accepted ends in finish, unless the uploader is destroyed
 * first.
 */
#include "DataSetUpload.h"

#include "Format.h"
#include "Round.h"
#include "UImageDataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTime>

#include <algorithm>

namespace zrm
{

namespace
{
// The log prefix of a zip that this program did not make (the same in every language).
const char *const kSkipPrefix = "Пропущен (не из ZRM): ";
constexpr int kUnlockWaitMs = 5000;
constexpr int kUnlockRetryMs = 100;

QHttpPart textPart(const char *name, const QByteArray &contentType, const QByteArray &body)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + '"');
    part.setBody(body);
    return part;
}

} // namespace

std::optional<QUrl> DataSetUploadUrl(const QString &host)
{
    const QString h = host.trimmed();
    if (h.isEmpty() || h.contains(QLatin1Char('/')) || h.contains(QLatin1Char('@')) ||
        h.contains(QLatin1Char('?')) || h.contains(QLatin1Char('#')) || h.contains(QLatin1Char('\\')))
        return std::nullopt;
    const QUrl url(QStringLiteral("http://") + h + QLatin1String(kUploadPath), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.path() != QLatin1String(kUploadPath))
        return std::nullopt;
    // A port that is given must be a number in range.
    const qsizetype colon = h.lastIndexOf(QLatin1Char(':'));
    // Only a colon behind the closing bracket marks a port, so the IPv6 host "[::1]" passes
    // without one. "pc:" has the colon but port() gives -1, so it is refused.
    if (colon > h.lastIndexOf(QLatin1Char(']')) && url.port() <= 0)
        return std::nullopt;
    return url;
}

// With index 1 of 3 and half the bytes sent, done is 33, running 50 and whole 67, so the result is
// 50. With all bytes sent running reaches 67 too, and whole - 1 holds the result at 66 until the
// reply.
int UploadProgressPercent(int index, int count, qint64 sent, qint64 total)
{
    if (count <= 0)
        return 0;
    index = std::clamp(index, 0, count);
    if (index == count)
        return 100;
    // An unknown or zero total counts as nothing sent, which also avoids a division by zero.
    const double part = total > 0 ? double(std::clamp<qint64>(sent, 0, total)) / double(total) : 0.0;
    const int done = int(Round(double(index) / count * 100));
    const int running = int(Round((double(index) + part) / count * 100));
    // A pack's share is whole only once its reply has come: its bytes stop short of it.
    const int whole = int(Round(double(index + 1) / count * 100));
    // The shares of the packs done round up to 100 at 200 packs and more: the run
    // is not over before the last reply.
    return std::min(std::max(done, std::min(running, whole - 1)), 99);
}

QString ReplyLogText(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body.left(kMaxReplyBytes));
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Breaks in a row collapse: "a", CR, LF, "b" becomes "a b", because a blank is added only
        // when the text does not end in one already. Ordinary blanks are all kept.
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            if (!out.endsWith(QLatin1Char(' ')))
                out.append(QLatin1Char(' '));
        } else if (c.category() != QChar::Other_Control) {
            out.append(c);
        }
    }
    return out.trimmed();
}

TDataSetUploader::TDataSetUploader(std::function<QString(const char *key)> text, QObject *parent)
    : QObject(parent), m_text(std::move(text)), m_net(new QNetworkAccessManager(this))
{
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // Set before the abort, because the abort leads to replyFinished, which tells this
        // time-out from the idle one by the flag.
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    m_unlockTimer.setSingleShot(true);
    connect(&m_unlockTimer, &QTimer::timeout, this, [this] { waitUnlocked(); });
}

TDataSetUploader::~TDataSetUploader()
{
    m_connectTimer.stop();
    if (m_reply) {
        // Disconnected first: the abort emits finished, and replyFinished must not run on an
        // object that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply; // the form and its copy file with it
    }
    if (!m_copyPath.isEmpty())
        QFile::remove(m_copyPath);
}

bool TDataSetUploader::Start(const QString &folder, const QString &nick, const QStringList &packs,
                             const TUploadOptions &options)
{
    if (m_running)
        return false;
    m_running = true;
    m_folder = folder;
    m_nick = nick;
    m_packs = packs;
    m_options = options;
    m_index = -1;
    // Queued, so that Start returns before the first Log or Finished comes, even for an empty
    // list. m_running is already set, so a second Start in between is refused.
    QMetaObject::invokeMethod(this, &TDataSetUploader::next, Qt::QueuedConnection);
    return true;
}

void TDataSetUploader::next()
{
    // m_index starts at -1, so the first pass takes pack 0. Skipped packs still count in the size
    // that the progress is measured against.
    while (++m_index < m_packs.size()) {
        const QString name = QFileInfo(m_packs[m_index]).fileName();
        if (!IsDataSetPackName(name)) {
            emit Log(QString::fromUtf8(kSkipPrefix) + name);
            continue;
        }
        // Taken once per pack; all retries of waitUnlocked measure from here.
        m_unlockSince = QDateTime::currentDateTimeUtc();
        waitUnlocked();
        return;
    }
    finish(QString());
}

// WaitFileUnlocked's rule without blocking the thread: a missing pack, or one
// that does not open within the wait, is passed over silently.
void TDataSetUploader::waitUnlocked()
{
    switch (ProbeFileLock(m_packs[m_index])) {
    case TFileLockState::Missing:
        next();
        return;
    case TFileLockState::Unlocked:
        post();
        return;
    case TFileLockState::Locked:
        break;
    }
    // The probe comes before this test, so a pack that is free at the last retry is still sent.
    // Giving up on one pack does not end the run.
    if (m_unlockSince.msecsTo(QDateTime::currentDateTimeUtc()) >= kUnlockWaitMs) {
        next();
        return;
    }
    m_unlockTimer.start(kUnlockRetryMs);
}

void TDataSetUploader::post()
{
    const QString pack = m_packs[m_index];
    const QString name = QFileInfo(pack).fileName();
    const QString copyName = QStringLiteral("up_%1_%2.tmp")
                                 .arg(QTime::currentTime().toString(QStringLiteral("HHmmss")))
                                 .arg(m_index);
    // The copy lies beside the pack under a name such as up_142530_0.tmp. A leftover of that name
    // has to go first, because QFile::copy does not overwrite.
    const QString copyPath = QFileInfo(pack).absolutePath() + QLatin1Char('/') + copyName;
    if (QFileInfo::exists(copyPath) && !QFile::remove(copyPath)) {
        finish(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(copyPath), QFile(copyPath).errorString()));
        return;
    }
    QFile source(pack);
    if (!source.copy(copyPath)) {
        // A partial copy is removed here because m_copyPath is not set yet, so no later cleanup
        // would know of it.
        QFile::remove(copyPath);
        finish(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(copyPath), source.errorString()));
        return;
    }
    m_copyPath = copyPath;

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The file is a child of the form, and the form becomes a child of the reply once posted.
    // m_copyFile is therefore a borrowed pointer that must be cleared whenever its owner goes.
    m_copyFile = new QFile(copyPath, form);
    if (!m_copyFile->open(QIODevice::ReadOnly)) {
        const QString error =
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(copyPath), m_copyFile->errorString());
        // Deletes m_copyFile as well, which is why the error text was taken before.
        delete form;
        m_copyFile = nullptr;
        QFile::remove(copyPath);
        m_copyPath.clear();
        finish(error);
        return;
    }
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/zip"));
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"file\"; filename=\"") + copyName.toUtf8() + '"');
    file.setRawHeader("Content-Transfer-Encoding", "binary");
    file.setBodyDevice(m_copyFile);
    form->append(file);
    form->append(textPart("user", "text/plain; charset=UTF-8", m_nick.toUtf8()));
    form->append(textPart("original_name_base64", "text/plain", name.toUtf8().toBase64()));

    emit Log(text("SendingFile") + QStringLiteral(": ") + name + QStringLiteral("..."));

    const std::optional<QUrl> url = DataSetUploadUrl(m_options.host);
    if (!url) {
        delete form;
        m_copyFile = nullptr;
        failPost(Format(text("UploadHostInvalid"), {m_options.host}));
        return;
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Accept", kUploadAccept);
    // A redirect is not followed, so the form goes only to the checked host; the redirect's own
    // body is judged like any other reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Every step of the upload: a stalled peer leaves the bar where the bytes stopped.
    request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    // Covers silence after the connection is up; the shorter wait for the first bytes is
    // m_connectTimer's task.
    request.setTransferTimeout(m_options.idleTimeoutMs);

    m_body.clear();
    m_timedOut = false;
    m_capped = false;
    m_reply = m_net->post(request, form);
    // From here on deleting the reply frees the form and the copy's file object too.
    form->setParent(m_reply);
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // The first bytes sent prove the connection, so only the idle time-out applies from now
        // on.
        if (sent > 0)
            m_connectTimer.stop();
        if (total > 0) // the reply's end reports 0 of 0
            emit Progress(UploadProgressPercent(m_index, int(m_packs.size()), sent, total));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_reply || m_capped)
            return;
        m_body += m_reply->read(kMaxReplyBytes - m_body.size());
        if (m_body.size() >= kMaxReplyBytes && m_reply->bytesAvailable() > 0) {
            // Enough to judge; the rest is not read.
            m_capped = true;
            // With m_capped set beforehand, replyFinished does not mistake this cancelled reply
            // for a time-out and judges the bytes already read.
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &TDataSetUploader::replyFinished);
    m_connectTimer.start(m_options.connectTimeoutMs);
}

void TDataSetUploader::replyFinished()
{
    m_connectTimer.stop();
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Fetches what arrived after the last readyRead, within the same limit. An aborted reply may
    // be closed already and is not read.
    if (!m_capped && reply->isOpen() && m_body.size() < kMaxReplyBytes)
        m_body += reply->read(kMaxReplyBytes - m_body.size());
    const QNetworkReply::NetworkError error = reply->error();
    const QString name = QFileInfo(m_packs[m_index]).fileName();

    // Tested before the network error, since the timer's abort also shows up as a cancelled
    // operation and would be reported with the idle time instead.
    if (m_timedOut) {
        failPost(Format(text("UploadTimeout"), {m_options.connectTimeoutMs}));
        return;
    }
    if (!m_capped &&
        (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)) {
        failPost(Format(text("UploadTimeout"), {m_options.idleTimeoutMs}));
        return;
    }
    if (!m_capped && error != QNetworkReply::NoError) {
        failPost(failureText(error, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        return;
    }
    // The pack is deleted only on this mark, found anywhere in the body. A refusal leaves the file
    // in place and the run still goes on.
    if (m_body.contains("OK:")) {
        QFile::remove(m_packs[m_index]);
        emit Log(text("Delivered") + QStringLiteral(": ") + name);
    } else {
        emit Log(text("ServerError") + QStringLiteral(": ") + ReplyLogText(m_body));
        emit Log(text("TryManually") + QStringLiteral(": ") + m_options.manualPage);
        emit Log(text("FilesInFolder") + QLatin1Char(' ') + QDir::toNativeSeparators(m_folder));
    }
    // The order matters: endPack releases this pack's reply and copy before next can start another
    // post, which sets the same members.
    endPack();
    // Reports the pack's full share, refused or delivered; after the last pack index equals count
    // and this gives 100.
    emit Progress(UploadProgressPercent(m_index + 1, int(m_packs.size()), 0, 0));
    next();
}

QString TDataSetUploader::failureText(QNetworkReply::NetworkError error, int httpStatus) const
{
    // Qt's error strings and the server's reason phrase are English: the operator
    // reads the cause in the interface's language, with the code and the address.
    const QUrl url = DataSetUploadUrl(m_options.host).value_or(QUrl());
    const QString address = url.toString();
    // The status goes first because Qt turns error statuses into network errors as well, and the
    // number tells more. Without any status the attribute converts to 0 and the switch decides.
    if (httpStatus >= 400)
        return Format(text("Upload_err_status"), {address, httpStatus});
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Format(text("Upload_err_refused"), {address});
    case QNetworkReply::HostNotFoundError:
        return Format(text("Upload_err_host_not_found"), {url.host()});
    case QNetworkReply::RemoteHostClosedError:
        return Format(text("Upload_err_closed"), {address});
    default:
        return Format(text("Upload_err_network"), {address, int(error)});
    }
}

void TDataSetUploader::failPost(const QString &message)
{
    emit Log(text("PartError") + QString::number(m_index + 1) + QStringLiteral("): ") + message);
    emit Log(text("BlockedByFirewall"));
    emit Log(text("FilesHere") + QLatin1Char(' ') + QDir::toNativeSeparators(m_folder));
    emit Log(text("SiteURL") + QLatin1Char(' ') + m_options.manualPage);
    endPack();
    // Ends the run with the remaining packs unsent. The error stays empty because the cause has
    // already gone to the log.
    finish(QString());
}

void TDataSetUploader::endPack()
{
    m_connectTimer.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        // Deferred, because this runs inside the reply's own finished signal, where deleting it at
        // once would pull the object from under its caller.
        m_reply->deleteLater(); // the form and the copy's file go with it
        // Closed now, since the file object lives on until the deferred deletion while the copy is
        // removed just below.
        m_copyFile->close();
        m_reply = nullptr;
    }
    m_copyFile = nullptr;
    if (!m_copyPath.isEmpty())
        QFile::remove(m_copyPath);
    m_copyPath.clear();
}

void TDataSetUploader::finish(const QString &error)
{
    // Cleared before the signal, so a slot on Finished may call Start again.
    m_running = false;
    emit Finished(error);
}

} // namespace zrm
