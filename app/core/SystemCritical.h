#pragma once
// The keep-awake guard: while IsCritical is True the computer does not go to
// sleep and the display stays on.
//
// On Linux the request goes over D-Bus: the desktop portal's Inhibit (idle and
// suspend) when the portal answers; otherwise the screensaver's Inhibit together
// with a "sleep:idle" block inhibitor of logind. Without a session bus nothing is
// done and nothing is reported: the program runs on as it would without the guard.
#include <QString>

#include <memory>

namespace zrm {

// What the guard asks of the system; tests put a fake in its place.
class TKeepAwakeBackend {
public:
    virtual ~TKeepAwakeBackend() = default;
    // On: hold the system and the display awake until Off. Called only on a change.
    virtual void SetKeepAwake(bool on) = 0;
};

// The D-Bus backend. sessionBusAddress and systemBusAddress are for tests; empty
// means the user's session bus and the system bus.
std::unique_ptr<TKeepAwakeBackend> MakeDBusKeepAwakeBackend(const QString &sessionBusAddress = QString(),
                                                            const QString &systemBusAddress = QString());

class TSystemCritical {
public:
    // Without a backend the D-Bus one is made on the first switch.
    explicit TSystemCritical(std::unique_ptr<TKeepAwakeBackend> backend = nullptr);
    // Switches the guard off (when on) and frees the backend.
    virtual ~TSystemCritical();
    TSystemCritical(const TSystemCritical &) = delete;
    TSystemCritical &operator=(const TSystemCritical &) = delete;

    bool IsCritical() const { return FIsCritical; }
    // Stores Value and calls UpdateExecutionState only when it differs.
    void SetIsCritical(bool value);

protected:
    virtual void UpdateExecutionState(bool value);

private:
    bool FIsCritical = false;
    std::unique_ptr<TKeepAwakeBackend> m_backend;
};

// The one instance of the program, made on first use and freed at process end
// (which switches it off once more; no effect when it is already off).
TSystemCritical &SystemCriticalInstance();

} // namespace zrm
