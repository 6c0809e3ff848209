/*
 * Maps route error numbers to text keys and resolves keys through a lookup that the caller
 * supplies. RouteErrorEntry and RouteErrorText share one table search; the latter also resolves
 * the text and fills the two numbers into the pattern for unlisted errors.
 */
#include "LinkTexts.h"

#include "Format.h"
#include "Translation.h"

namespace zrm {

namespace {

constexpr TLinkText kUnknown{"TCP_Err_Unknown", "Error %d (sys: %d)"};

struct ErrorRow {
    int error;
    TLinkText text;
};

// Searched from the top, first match wins; several numbers may share a key, as 405 and 414 do.
constexpr ErrorRow kErrors[] = {
    {100, {"TCP_Err_InvalidHandle", "Invalid handle"}},
    {200, {"TCP_Err_HID_NotFound", "HID: device not found (0462:573C)"}},
    {201, {"TCP_Err_HID_OpenFailed", "HID: failed to open device"}},
    {202, {"TCP_Err_HID_ReadFailed", "HID: read error (device disconnected)"}},
    {203, {"TCP_Err_HID_WriteFailed", "HID: write error"}},
    {204, {"TCP_Err_HID_InvalidVidPid", "HID: invalid VID:PID format"}},
    {405, {"TCP_Err_ConnectFailed", "TCP: no connection to server"}},
    {414, {"TCP_Err_ConnectFailed", "TCP: no connection to server"}},
    {406, {"TCP_Err_SendFailed", "TCP: send error"}},
    {407, {"TCP_Err_RecvFailed", "TCP: receive error"}},
    {409, {"TCP_Err_InvalidConfig", "TCP: invalid config format"}},
    {412, {"TCP_Err_InvalidAddress", "TCP: invalid IP address"}},
};

const TLinkText *findError(int error)
{
    for (const ErrorRow &row : kErrors)
        if (row.error == error)
            return &row.text;
    return nullptr;
}

} // namespace

TLinkText RouteErrorEntry(int error)
{
    const TLinkText *t = findError(error);
    return t ? *t : kUnknown;
}

TTextLookup MainWindowTextLookup()
{
    return [](const QString &key) { return GetTextOrDefault(QStringLiteral("TForm1"), key); };
}

QString LinkStatusText(const TLinkText &text, const TTextLookup &lookup)
{
    const QString key = QString::fromLatin1(text.key);
    // An empty lookup yields the key itself; calling an empty std::function would throw.
    return lookup ? lookup(key) : key;
}

QString RouteErrorText(int error, int sysError, const TTextLookup &lookup)
{
    // A listed error drops both numbers: 406 gives its text alone, while 999 with system error 5
    // gives "Error 999 (sys: 5)" if the lookup returns the English pattern.
    if (const TLinkText *entry = findError(error))
        return LinkStatusText(*entry, lookup);
    // A translated pattern that does not take the two numbers shows as it stands.
    return Format(LinkStatusText(kUnknown, lookup), {error, sysError});
}

} // namespace zrm
