/*
 * Builds the MIME package, the desktop entry and the default-application list as byte arrays, and
 * writes them with the scaled icons below the user's data and config folders. RegisterFileTypes
 * passes each result to put, which leaves a file alone when its bytes already match and otherwise
 * replaces it. Real changes to the MIME package or the desktop entry set flags that last beyond
 * the call, and NotifyAssocChanged, called afterwards, uses them to decide which cache tool to
 * run. The tool runner can be exchanged, RunAssocTool being the default.
 */
#include "FileTypes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace zrm {

namespace {

// An empty path stays empty, so that appending a name to it does not point at the root folder.
QString withSlash(QString p)
{
    if (!p.isEmpty() && !p.endsWith('/'))
        p += '/';
    return p;
}

// The icon name written into the MIME package and the file name of the icon must agree, so both
// come from here: "application/x-zrm-project" becomes "application-x-zrm-project".
QString iconNameOf(const QString &mimeType)
{
    QString n = mimeType;
    n.replace('/', '-');
    return n;
}

// PNG bytes of the image scaled to size x size; empty when the file is no image.
QByteArray iconBytes(const QString &fileName, int size)
{
    QImage image(fileName);
    if (image.isNull())
        return QByteArray();
    // The aspect ratio is kept, so an image that is not square fits inside the square: 100x50 at
    // size 48 becomes 48x24.
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

// Escapes of a desktop entry's string value.
QString escapeStringValue(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::vector<TFileTypeInfo> ZrmFileTypes(const QString &projectEn, const QString &projectRu,
                                        const QString &calibrationEn, const QString &calibrationRu,
                                        const QString &aixIconFile)
{
    // The project type is declared a child of the zip type; the calibration type has no parent.
    std::vector<TFileTypeInfo> types;
    types.push_back({QStringLiteral("zrm"), QStringLiteral("application/x-zrm-project"),
                     QStringLiteral("application/zip"), projectEn, projectRu, QString()});
    // An icon path that does not exist is replaced by an empty one, which makes RegisterFileTypes
    // use the program's icon.
    types.push_back({QStringLiteral("aix"), QStringLiteral("application/x-zrm-calibration"), QString(),
                     calibrationEn, calibrationRu,
                     !aixIconFile.isEmpty() && QFileInfo::exists(aixIconFile) ? aixIconFile : QString()});
    return types;
}

QString DesktopExecArgument(const QString &argument)
{
    // Any of these characters forces quotes around the whole argument. The percent sign is not
    // among them, as it is doubled further down whether or not the argument is quoted.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to be written as a pair of quotes, or it would vanish from the command
    // line.
    bool quote = argument.isEmpty();
    for (QChar c : argument)
        if (reserved.contains(c) || c == '\r')
            quote = true;
    QString arg;
    if (quote) {
        arg += '"';
        // Inside the quotes only these four characters take a backslash; the others, such as a
        // space or an ampersand, are covered by the quotes themselves.
        for (QChar c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                arg += '\\';
            arg += c;
        }
        arg += '"';
    } else {
        arg = argument;
    }
    // A literal percent sign is written twice; field codes are ours alone.
    arg.replace('%', QLatin1String("%%"));
    // The string-value escapes come last because a reader undoes them first. The argument a$b is
    // quoted to "a\$b" and leaves here as "a\\$b", with the backslash doubled.
    return escapeStringValue(arg);
}

QByteArray BuildMimePackage(const std::vector<TFileTypeInfo> &types)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    // Declared before the root element is opened, so the namespace lands on mime-info and covers
    // everything inside it.
    xml.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    xml.writeStartElement(QStringLiteral("mime-info"));
    for (const TFileTypeInfo &t : types) {
        xml.writeStartElement(QStringLiteral("mime-type"));
        xml.writeAttribute(QStringLiteral("type"), t.mimeType);
        xml.writeTextElement(QStringLiteral("comment"), t.descriptionEn);
        // The comment without a language is the fallback for all languages, so a Russian one is
        // added only when it says something different.
        if (!t.descriptionRu.isEmpty() && t.descriptionRu != t.descriptionEn) {
            xml.writeStartElement(QStringLiteral("comment"));
            xml.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("ru"));
            xml.writeCharacters(t.descriptionRu);
            xml.writeEndElement();
        }
        if (!t.subClassOf.isEmpty()) {
            xml.writeEmptyElement(QStringLiteral("sub-class-of"));
            xml.writeAttribute(QStringLiteral("type"), t.subClassOf);
        }
        // Attributes may follow an empty element directly: the writer closes the tag only when the
        // next item is written.
        xml.writeEmptyElement(QStringLiteral("icon"));
        xml.writeAttribute(QStringLiteral("name"), iconNameOf(t.mimeType));
        xml.writeEmptyElement(QStringLiteral("glob"));
        xml.writeAttribute(QStringLiteral("pattern"), QStringLiteral("*.") + t.ext);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray BuildDesktopEntry(const QString &exePath, const std::vector<TFileTypeInfo> &types)
{
    // Each type ends with a semicolon, the last one too, as lists in desktop entries are written.
    QString mime;
    for (const TFileTypeInfo &t : types)
        mime += t.mimeType + ';';
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Version=1.0\n");
    text += QLatin1String("Name=ZRM Laser\n");
    QString program = DesktopExecArgument(exePath);
    // GLib looks the program up before it turns "%%" back into "%", so such a
    // path goes through env (which would take a path with "=" for a variable).
    if (exePath.contains('%') && !exePath.contains('='))
        program = QLatin1String("env ") + program;
    // The field code is added after the escaping; passed through DesktopExecArgument it would
    // become "%%f" and no longer stand for the opened file.
    text += QLatin1String("Exec=") + program + QLatin1String(" %f\n");
    text += QLatin1String("Icon=") + QLatin1String(kAppIconName) + '\n';
    text += QLatin1String("Terminal=false\n");
    // Only for opening files: no entry in the application menus.
    text += QLatin1String("NoDisplay=true\n");
    text += QLatin1String("MimeType=") + mime + '\n';
    return text.toUtf8();
}

// Works line by line on the first section with the wanted header, and adds that section at the end
// when there is none. Applied to its own result it gives the same bytes, so put finds nothing to
// write at the next start.
QByteArray UpdateMimeAppsList(const QByteArray &current, const std::vector<TFileTypeInfo> &types)
{
    const QByteArray header = "[Default Applications]";
    const QByteArray value = QByteArray(kDesktopFileId) + ';';
    QList<QByteArray> lines = current.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the text's final line break

    qsizetype begin = -1; // first line after the header
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == header) {
            begin = i + 1;
            break;
        }
    if (begin < 0) {
        // A blank line sets the new section off from the text before it, unless there is one
        // already or the file is empty.
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append(header);
        begin = lines.size();
    }
    // The section runs up to the next line that opens with a bracket, or to the end of the file.
    // Entries of other sections, which may use the same MIME types as keys, are thus never
    // matched.
    qsizetype end = begin; // one past the section's last line
    while (end < lines.size() && !lines[end].trimmed().startsWith('['))
        ++end;

    for (const TFileTypeInfo &t : types) {
        const QByteArray key = t.mimeType.toUtf8();
        const QByteArray line = key + '=' + value;
        bool found = false;
        for (qsizetype i = begin; i < end; ++i) {
            const QByteArray l = lines[i];
            const qsizetype eq = l.indexOf('=');
            // Spaces around the key are ignored, so "type = other.desktop" matches too. The whole
            // line is then replaced, and the program becomes the only default listed there.
            if (eq > 0 && l.left(eq).trimmed() == key) {
                lines[i] = line;
                found = true;
                break;
            }
        }
        if (!found) {
            // After the section's last entry, before the blank lines that close it.
            qsizetype at = end;
            while (at > begin && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, line);
            // The insertion moved the section's end by one. With the header at 0, an entry at 1, a
            // blank line at 2 and the next section at 3, the new line goes in at 2 and end grows
            // from 3 to 4, ready for the next type.
            ++end;
        }
    }
    return lines.join('\n') + '\n';
}

// Blocks the caller until the tool ends: up to 10 seconds for the start and 60 for the run, with 5
// more after a kill.
bool RunAssocTool(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForStarted(10000))
        return false;
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Gives the killed process time to end before the QProcess object is destroyed.
        process.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Both folders are stored with a closing slash, and the other methods append relative names to
// them directly.
TFileTypeRegistrar::TFileTypeRegistrar(const QString &dataHome, const QString &configHome)
    : m_dataHome(withSlash(dataHome.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               : dataHome)),
      m_configHome(withSlash(configHome.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                 : configHome))
{
}

// Returns true when the file holds the bytes afterwards, whether written now or before. The
// changed flag is only ever set, never cleared, so the caller has to start it at false.
bool TFileTypeRegistrar::put(const QString &fileName, const QByteArray &bytes, bool *changed)
{
    QFile old(fileName);
    if (old.open(QIODevice::ReadOnly)) {
        // Only a file of the same size can hold the same text.
        if (old.size() == bytes.size() && old.readAll() == bytes)
            return true;
    }
    old.close();
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
        m_failed << fileName;
        return false;
    }
    // QSaveFile writes to a temporary file and renames it in commit, so a failed write leaves the
    // previous file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        m_failed << fileName;
        return false;
    }
    m_written << fileName;
    if (changed)
        *changed = true;
    return true;
}

bool TFileTypeRegistrar::RegisterFileTypes(const QString &exePath, const QString &appIconFile,
                                           const std::vector<TFileTypeInfo> &types)
{
    m_written.clear();
    m_failed.clear();
    // The results are joined with &=, which does not short-circuit: one failed file lowers the
    // result but the rest are still attempted.
    bool ok = true;
    bool mime = false, desktop = false;

    ok &= put(m_dataHome + QStringLiteral("mime/packages/zrm.xml"), BuildMimePackage(types), &mime);
    ok &= put(m_dataHome + QStringLiteral("applications/") + QLatin1String(kDesktopFileId),
              BuildDesktopEntry(QFileInfo(exePath).absoluteFilePath(), types), &desktop);

    for (int size : kIconSizes) {
        const QString dir = m_dataHome + QStringLiteral("icons/hicolor/%1x%1/").arg(size);
        // An unreadable program icon gives empty bytes and is skipped without counting as a
        // failure.
        const QByteArray app = iconBytes(appIconFile, size);
        if (!app.isEmpty())
            ok &= put(dir + QStringLiteral("apps/") + QLatin1String(kAppIconName) + QStringLiteral(".png"),
                      app, nullptr);
        for (const TFileTypeInfo &t : types) {
            // A type's own icon is preferred; when it has none, or its file is no image, the
            // program's icon of the same size takes its place.
            const QByteArray own = t.iconFile.isEmpty() ? app : iconBytes(t.iconFile, size);
            const QByteArray icon = own.isEmpty() ? app : own;
            if (!icon.isEmpty())
                ok &=
                    put(dir + QStringLiteral("mimetypes/") + iconNameOf(t.mimeType) + QStringLiteral(".png"),
                        icon, nullptr);
        }
    }

    const QString listName = m_configHome + QStringLiteral("mimeapps.list");
    // A missing list reads as empty text, from which UpdateMimeAppsList makes a new file with just
    // the one section.
    QByteArray current;
    {
        QFile f(listName);
        if (f.open(QIODevice::ReadOnly))
            current = f.readAll();
    }
    ok &= put(listName, UpdateMimeAppsList(current, types), nullptr);

    // Or-ed in, so a change from an earlier registration that has not yet reached the caches
    // survives a second call that writes nothing.
    m_mimeChanged |= mime;
    m_desktopChanged |= desktop;
    return ok;
}

// Call it after RegisterFileTypes. The two caches are handled independently, so a failure of one
// tool does not hold back the other.
void TFileTypeRegistrar::NotifyAssocChanged()
{
    const QString mimeDir = m_dataHome + QStringLiteral("mime");
    const QString appsDir = m_dataHome + QStringLiteral("applications");
    if (QFileInfo::exists(mimeDir + QStringLiteral("/packages")) &&
        (m_mimeChanged || !QFileInfo::exists(mimeDir + QStringLiteral("/mime.cache"))))
        m_mimeChanged = !m_runner(QStringLiteral("update-mime-database"), {mimeDir}) && m_mimeChanged;
    if (QFileInfo::exists(appsDir) &&
        (m_desktopChanged || !QFileInfo::exists(appsDir + QStringLiteral("/mimeinfo.cache"))))
        m_desktopChanged =
            !m_runner(QStringLiteral("update-desktop-database"), {appsDir}) && m_desktopChanged;
}

} // namespace zrm
