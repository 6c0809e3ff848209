#pragma once
// The texts of the link status panel and the controller state panel.
//
// Texts are fetched from the translation table by key, with the key itself as
// the fallback; the English texts are kept here for reference and tests.
#include <QString>

#include <functional>

namespace zrm {

struct TLinkText {
    const char *key;
    const char *english;
};

// Link status panel texts.
namespace LinkText {
constexpr TLinkText Connected{"TCP_Connected", "Connected"};
constexpr TLinkText DisconnectedWaiting{"TCP_Disconnected_Waiting", "Disconnected (waiting...)"};
constexpr TLinkText Reconnecting{"TCP_Reconnecting", "Reconnecting..."};
constexpr TLinkText WaitingConnection{"TCP_WaitingConnection", "Waiting for connection..."};
constexpr TLinkText InitError{"TCP_InitError", "Transport initialization error"};
constexpr TLinkText AutoConnectDisabled{"TCP_AutoConnectDisabled", "TCP: auto-connect disabled"};
// Connected, but the controller has owed a reply for 2 s.
constexpr TLinkText NotAnswering{"TCP_NotAnswering", "Controller not answering"};
} // namespace LinkText

// The controller state panel (SSPanel1) and the tuning labels; not translated.
inline QString OnLineText() { return QStringLiteral("On Line"); }
inline QString OffLineText() { return QStringLiteral("Off Line"); }

// The entry for an Error of Event 900; "TCP_Err_Unknown" ("Error %d (sys: %d)")
// for every error without an entry of its own.
TLinkText RouteErrorEntry(int error);

// Looks a key up in the active language; returns the key when the table lacks it.
using TTextLookup = std::function<QString(const QString &key)>;
// The main window's lookup (class TForm1 of the translation table).
TTextLookup MainWindowTextLookup();

// The text of a link status entry.
QString LinkStatusText(const TLinkText &text, const TTextLookup &lookup);
// The text of an error: the entry's text, the unknown-error pattern formatted
// with error and sysError.
QString RouteErrorText(int error, int sysError, const TTextLookup &lookup);

} // namespace zrm
